package com.tamarind.lumo;

/** The gallery and camera side of the head-image picker. */
public final class ImagePicker {
    private ImagePicker() {}

    public static void openPhoto() { KilnHelper.record("openPhoto"); }
    public static void openCamera() { KilnHelper.record("openCamera"); }

    /** Called by the activity once a picked or taken image is on disk. */
    public static native void onImageSaved(String path);
}

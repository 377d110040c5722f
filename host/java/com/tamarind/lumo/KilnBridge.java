package com.tamarind.lumo;

/** The library's native entry points, by role, as the activity calls them. */
public final class KilnBridge {
    private KilnBridge() {}

    public static native void rendererCreated(int width, int height);
    public static native void drawFrame();
    public static native void activityPaused();
    public static native void activityResumed();
    public static native void networkTypeChanged(int type);
    public static native void batteryLevelChanged(float level);
    public static native void lowMemory();
    public static native void networkSpeedChanged(int kbPerSecond);
    public static native void editTextResult(byte[] text);
    public static native void textFieldResult(byte[] text);
    public static native void textFieldChanged(byte[] text);
    public static native void convertRecording(String in, String out);
    public static native void externalAssetPath(String path);
    public static native void crashDumpPath(String path);
    public static native void makeNoContext();
    public static native void makeContextCurrent();
}

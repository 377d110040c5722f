package com.tamarind.lumo;

/** What the test asks the Java side to do on Java threads of its own. */
public final class Driver {
    private Driver() {}

    /** Loads the library the way the activity does. */
    public static void load() { System.loadLibrary("kiln"); }

    public static void networkFromJavaThread(int type) throws InterruptedException {
        Thread t = new Thread(() -> KilnBridge.networkTypeChanged(type), "java-network");
        t.start();
        t.join();
    }

    public static void imageSavedFromJavaThread(String path) throws InterruptedException {
        Thread t = new Thread(() -> ImagePicker.onImageSaved(path), "java-picker");
        t.start();
        t.join();
    }

    /** The text's UTF-8 bytes, as an EditText result would pass them. */
    public static void editTextResult(String text) {
        KilnBridge.editTextResult(text.getBytes(java.nio.charset.StandardCharsets.UTF_8));
    }

    public static void emptyEditTextResult() { KilnBridge.editTextResult(new byte[0]); }

    static final String HELLO = "h\u00e9llo \uD83D\uDE00";

    /** Puts "héllo 😀" on the clipboard from the Java side. */
    public static void clipboardHello() { KilnHelper.answer("clipboard", HELLO); }

    /** Whether the library's last clipboard text arrived as "héllo 😀". */
    public static boolean clipboardIsHello() { return HELLO.equals(KilnHelper.getClipboardText()); }
}

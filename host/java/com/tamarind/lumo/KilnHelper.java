package com.tamarind.lumo;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Stand-in for the activity's helper statics the library calls. Every call is
 * recorded as "name args" with the calling thread; answers come from a map a
 * test fills, and a helper named in `throwing` throws instead.
 */
public final class KilnHelper {
    private KilnHelper() {}

    private static final List<String> calls = new ArrayList<>();
    private static final Map<String, String> answers = new HashMap<>();
    private static final Map<String, Integer> swapThreads = new HashMap<>();
    private static String throwing = "";

    static synchronized void record(String call) { calls.add(call); }

    public static synchronized String[] takeCalls() {
        String[] out = calls.toArray(new String[0]);
        calls.clear();
        return out;
    }
    public static synchronized void answer(String name, String value) { answers.put(name, value); }
    public static synchronized void setThrowing(String name) { throwing = name; }
    /** Threads that called swapBuffer, as "name=count" lines. */
    public static synchronized String swapThreadCounts() {
        StringBuilder b = new StringBuilder();
        for (Map.Entry<String, Integer> e : swapThreads.entrySet()) b.append(e.getKey()).append('=').append(e.getValue()).append('\n');
        return b.toString();
    }

    private static synchronized String get(String name, String fallback) {
        if (name.equals(throwing)) throw new IllegalStateException("helper " + name + " failed");
        String v = answers.get(name);
        return v != null ? v : fallback;
    }

    public static boolean makeCurrent() { record("makeCurrent"); return true; }
    public static boolean makeNoContext() { record("makeNoContext"); return true; }
    public static boolean swapBuffer() {
        synchronized (KilnHelper.class) {
            swapThreads.merge(Thread.currentThread().getName(), 1, Integer::sum);
        }
        return true;
    }
    public static void setAnimationInterval(double interval) { record("setAnimationInterval " + interval); }
    public static void showDialog(String title, String message) { record("showDialog " + title + "|" + message); }
    public static void showEditTextDialog(String title, String message, int inputMode, int inputFlag, int returnType, int maxLength) {
        record("showEditTextDialog " + title + "|" + message + "|" + inputMode + "," + inputFlag + "," + returnType + "," + maxLength);
    }
    public static void terminateProcess() { record("terminateProcess"); }
    public static String getPackageName() { return get("getPackageName", "com.tamarind.lumo"); }
    public static String getVersionName() { return get("getVersionName", "3.1.0"); }
    public static int getVersionCode() { return Integer.parseInt(get("getVersionCode", "310")); }
    public static String getWritablePath() { return get("getWritablePath", "/data/data/com.tamarind.lumo/files"); }
    public static void installPackage(String path) { get("installPackage", ""); record("installPackage " + path); }
    public static String getCurrentLanguage() { return get("getCurrentLanguage", "zh"); }
    public static String getDeviceID() { return get("getDeviceID", "device-1234"); }
    public static String getMacAddress() { return get("getMacAddress", "02:00:00:00:00:01"); }
    public static int getNetWorkType() { return Integer.parseInt(get("getNetWorkType", "2")); }
    public static String getAbsolutePathOnExternalStorage() { return get("getAbsolutePathOnExternalStorage", "/sdcard/lumo"); }
    public static String getAbsolutePathOnExternalStorageObb() { return get("getAbsolutePathOnExternalStorageObb", "/sdcard/obb"); }
    public static void cleanUserDefault() { record("cleanUserDefault"); }
    public static void jumpToURL(String url) { record("jumpToURL " + url); }
    public static String getClipboardText() { return get("clipboard", ""); }
    public static void setClipboardText(String text) {
        get("setClipboardText", "");
        answer("clipboard", text);
        record("setClipboardText " + text);
    }
    public static int getTotalMemory() { return Integer.parseInt(get("getTotalMemory", "2048")); }
    public static int getAvailableExternalMemorySize() { return Integer.parseInt(get("getAvailableExternalMemorySize", "512")); }
}

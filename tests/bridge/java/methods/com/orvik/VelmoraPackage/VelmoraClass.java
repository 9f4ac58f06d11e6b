package com.orvik.VelmoraPackage;

import android.app.Activity;
import java.lang.ref.WeakReference;

// A companion with methods for every companion call of the add-in: ones that return, ones that
// throw, and a string method that returns null. It remembers what the add-in gave it.
public class VelmoraClass {
    public static int showCalls;
    public static long lastNativeService;
    public static Activity lastActivity;
    public static WeakReference<VelmoraClass> lastInstance;

    public VelmoraClass(Activity activity, long nativeService) {
        lastActivity = activity;
        lastNativeService = nativeService;
        lastInstance = new WeakReference<>(this);
    }

    public void show() {
        ++showCalls;
    }

    public boolean yes() {
        return true;
    }

    public boolean no() {
        return false;
    }

    public boolean boolFails() {
        throw new IllegalArgumentException("bool method fails");
    }

    // "(Ljava/lang/String;)Z": true only for the text the test sends.
    public boolean isExpected(String text) {
        return "Größe \ud83d\ude00".equals(text);
    }

    public boolean textFails(String text) {
        throw new IllegalArgumentException(text);
    }

    // "(Ljava/lang/String;Z)Z": echoes the flag when the text arrived intact.
    public boolean flagFor(String text, boolean flag) {
        return "flag".equals(text) && flag;
    }

    // "(Ljava/lang/String;Ljava/lang/String;)Z": true only in the order first, second.
    public boolean inOrder(String first, String second) {
        return "first".equals(first) && "second".equals(second);
    }

    public int answer() {
        return 42;
    }

    public int negative() {
        return -7;
    }

    public int intFails() {
        throw new ArithmeticException("int method fails");
    }

    public String greeting() {
        return "Grüße \ud83d\ude00";
    }

    public String empty() {
        return "";
    }

    public String nothing() {
        return null;
    }

    public String stringFails() {
        throw new UnsupportedOperationException("string method fails");
    }
}

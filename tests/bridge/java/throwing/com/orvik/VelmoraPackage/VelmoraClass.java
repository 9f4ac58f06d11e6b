package com.orvik.VelmoraPackage;

import android.app.Activity;

// A companion whose constructor refuses: the add-in must report the exception and never call show.
public class VelmoraClass {
    public static int showCalls;

    public VelmoraClass(Activity activity, long nativeService) {
        throw new IllegalStateException("companion refuses to start");
    }

    public void show() {
        ++showCalls;
    }
}

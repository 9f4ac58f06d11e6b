package com.orvik.VelmoraPackage;

import android.app.Activity;

/**
 * Java companion of the Velmora native add-in, shipped with the application.
 *
 * <p>The add-in creates exactly one instance while its archive service starts, handing over the
 * current activity and the address of the native service, and then calls {@link #show()} once.
 * The add-in never calls anything else and offers no native methods to call back; the address is
 * an opaque token that identifies the native service (for logging or for matching instances), not
 * something to dereference.
 *
 * <p>{@code show()} only records that the native service is ready: it counts the call and notes
 * the time. It touches no view, starts no thread and needs no particular thread, so the add-in may
 * call it from whichever host thread initialises the component. The application can ask
 * {@link #isShown()} or {@link #shownAtMillis()} later, for instance to show its own notice.
 */
public class VelmoraClass {
    private final Activity activity;
    private final long nativeService;
    private int showCount;
    private long shownAtMillis;

    /**
     * @param activity the activity that was current when the add-in started; may be null
     * @param nativeService the address of the add-in's native archive service
     */
    public VelmoraClass(Activity activity, long nativeService) {
        this.activity = activity;
        this.nativeService = nativeService;
    }

    /** Marks the companion as shown: counts the call and notes the wall-clock time. */
    public synchronized void show() {
        ++showCount;
        shownAtMillis = System.currentTimeMillis();
    }

    /** Whether {@link #show()} has been called. */
    public synchronized boolean isShown() {
        return showCount > 0;
    }

    /** How often {@link #show()} has been called; the add-in calls it once. */
    public synchronized int showCount() {
        return showCount;
    }

    /** When {@link #show()} was last called (milliseconds since the epoch), 0 before that. */
    public synchronized long shownAtMillis() {
        return shownAtMillis;
    }

    /** The activity given at construction. */
    public Activity activity() {
        return activity;
    }

    /** The native service's address given at construction. */
    public long nativeService() {
        return nativeService;
    }
}

package android.app;

// Compile-time stand-in for the framework class, so the companion builds without an Android SDK.
// It is not packed into the companion's jar: on a device the framework provides the real one.
public class Activity {}

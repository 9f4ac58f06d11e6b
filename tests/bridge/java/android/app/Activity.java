package android.app;

// Stand-in for the framework class: no Android classes exist on a desktop VM. The host helper of
// the tests hands out new instances of it as "the current activity".
public class Activity {}

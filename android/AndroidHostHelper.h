#pragma once

// The host's Android helper, as queryHostInterface(HostInterfaceAndroidHelper) hands it out. The
// host owns it; the add-in only calls the two entries below, in the host's order. The host's
// object has no virtual destructor (entry 0 is getActivity), so nobody may delete it through this
// type: the destructor is protected and not virtual.

#include <jni.h>

#include "HostTypes.h"

class AndroidHostHelper {
  public:
    AndroidHostHelper(const AndroidHostHelper&) = delete;
    AndroidHostHelper& operator=(const AndroidHostHelper&) = delete;

    // Entry 0: a new local reference to the current activity; the caller deletes it.
    virtual jobject getActivity() = 0;
    // Entry 1: a new local reference to the class named in dotted form ("a.b.C"), or null. The
    // name is only valid during the call; the caller deletes the reference.
    virtual jclass loadClass(const HostChar* dottedName) = 0;

  protected:
    AndroidHostHelper() = default;
    ~AndroidHostHelper() = default;
};

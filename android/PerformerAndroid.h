#pragma once

// The archive service on Android: a Performer that also creates the application's Java companion
// ("com.orvik.VelmoraPackage.VelmoraClass") while it is constructed, holds it for its whole life
// and can call the companion's methods by name.

#include <jni.h>

#include <string>

#include "Companion.h"
#include "HostInterfaces.h"
#include "Performer.h"

class PerformerAndroid : public Performer {
  public:
    // Asks the connection for the host's Android helper and, through it, builds the companion:
    // loads its class, creates it with the current activity and this object's address and calls
    // show(). Any missing piece (no helper, no class, no environment, a throwing constructor)
    // leaves a service without companion; the archive operations never need it.
    explicit PerformerAndroid(IAddInDefBaseEx* connection);
    PerformerAndroid(const PerformerAndroid&) = delete;
    PerformerAndroid& operator=(const PerformerAndroid&) = delete;

    // Companion calls: the method is looked up by name with the signature the arguments imply.
    // Without a companion, an environment or the method, and when the method throws, they answer
    // false, the empty text or (int: 0 without a call; JNI's value when it threw) and leave no
    // exception pending. Every local reference they make is deleted before they return.
    bool CallJniBoolMethod(std::string name);                     // ()Z
    bool CallJniBoolMethod(std::string name, std::wstring text);  // (Ljava/lang/String;)Z
    bool CallJniBoolMethod(std::string name, std::wstring text, bool flag);  // (...;Z)Z
    bool CallJniBoolMethod(std::string name, std::wstring first, std::wstring second);
    // A wide literal as third argument would convert to bool before it converts to a string.
    bool CallJniBoolMethod(std::string name, std::wstring text, const wchar_t* second) = delete;
    int CallJniIntMethod(std::string name);              // ()I
    std::wstring CallJniStringMethod(std::string name);  // ()Ljava/lang/String;

  protected:
    // The service's notes go to the platform log.
    void note(const std::string& text) override;

  private:
    // Looks up `name` with `signature` on the companion class; null (exception reported and
    // cleared) when there is no companion or no such method.
    jmethodID companionMethod(JNIEnv* env, const std::string& name, const char* signature);

    Companion companion;
};

#pragma once
// The script back end's send of host messages: a queued host message
// (ZeltoSendMessage) reaches every script component of its game object that
// has a method of that name, through the checked call by name, with the
// message's value as the argument: a string as a script string, an int or a
// float boxed, no value (or null) as no argument. An array value has no
// script form and is passed as no argument.
//
// Threads: main thread only, as delivery is.
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"

// Whether any script component of `target` had the method.
bool SendScriptMessage(GameObject& target, const char* methodName, const VariantValue& argument);

// Installs SendScriptMessage as the host-message send once the script
// runtime has started; UninstallScriptMessageSend before it shuts down.
void InstallScriptMessageSend();
void UninstallScriptMessageSend();

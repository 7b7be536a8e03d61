#pragma once
// Where the face core finds its data, and how it tells the user about fatal
// set-up errors, on a host without an application bundle or alert views.
//
// A bundle is a folder. Data paths resolve in the data bundle when one is
// set, else in the main bundle: the folder named by the environment variable
// TAVRIN_BUNDLE_DIR, else the folder of the running executable.

#include <string>

class Utilities
{
public:
    static constexpr const char* kBundleEnvironmentVariable = "TAVRIN_BUNDLE_DIR";

    // The data bundle folder; empty when none is set.
    static std::string dataBundle();
    // Sets (or, with an empty path, clears) the data bundle.
    static void setDataBundle(const std::string& bundle);

    // The main bundle folder (see above).
    static std::string mainBundlePath();

    // The bundle's folder (the main bundle's when `bundle` is empty) with the
    // relative path appended as a path component.
    static std::string appendPath(const std::string& relativePath, const std::string& bundle);
    static std::string bundlePath(const std::string& component);
    // The user's documents folder ($HOME/Documents) with the component.
    static std::string documentsPath(const std::string& component);

    // Shows a fatal message. Without alert views the alert is one line
    // "title: message" on standard error.
    static void iOSAlert(const char* title, const char* message);
    static void MacAlert(const char* title, const char* message);
};

// Joins two path pieces with exactly one separator between them; the result
// has no trailing separator (except for the root itself).
std::string AppendPathComponent(const std::string& base, const std::string& component);

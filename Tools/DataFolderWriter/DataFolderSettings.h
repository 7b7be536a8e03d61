#pragma once
// What the data folder's settings managers hold: the writer produces every
// global manager with a class and resets it, then this gives the settings
// managers the player's values:
//   PlayerSettings   splash sequence off, portrait start-up orientation,
//                    gamma colour space, neither input switch set (the
//                    legacy input manager on, no event-based backends)
//   BuildSettings    one scene ("level0"), data version "5.0.0a1" (the
//                    oldest the reader accepts; this engine's own version
//                    number is below it), graphics APIs [11] (OpenGL ES 3)
//   QualitySettings  one level, the built-in "High" (antialiasing 0), current
//   RuntimeInitializeOnLoadManager  empty lists
// Other managers are left as they are. The fuzz seeds of the settings
// readers are written through the same function.
//
// Main thread; needs the object system initialised.
class Object;

namespace DataFolderSettings
{
    inline constexpr const char* kFirstScene = "level0";
    inline constexpr const char* kDataVersion = "5.0.0a1";

    // Applies the values above when `manager` is one of the settings
    // managers; true when it was.
    bool Configure(Object& manager);
}

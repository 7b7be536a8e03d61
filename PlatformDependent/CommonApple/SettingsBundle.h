#pragma once
// The default values of the host application's Settings bundle, which the
// player preferences register at start-up: "Settings.bundle" in the
// application's bundle folder, its page "Root.plist" and, depth first, every
// child page a "PSChildPaneSpecifier" entry names ("<File>.plist" in the same
// bundle). Each entry with both a "Key" and a "DefaultValue" contributes that
// default; a later entry for the same key replaces an earlier one.
//
// Pages are property lists in their XML form (the form an application's
// sources keep them in). Values kept as defaults: strings, integers (type
// code 'q'), reals and booleans; a default of another kind (array,
// dictionary, data, date) is skipped.
//
// Pages are outside input: a page larger than 4 MiB, nested deeper than 64
// levels, with more than 65536 values, malformed XML or a number out of
// range is refused whole (it contributes nothing). A child pane name must be
// a plain file name (no "/", not "." or ".."); a page already walked is not
// walked again, and at most 256 pages are read, so a pane naming itself or
// an ancestor ends the walk. Missing bundles and pages are not errors.
//
// Threads: no state; any thread.
#include "Platform/Foundation/UserDefaults.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace settingsbundle
{
    // One entry of a page's "PreferenceSpecifiers".
    struct Specifier
    {
        std::string type;            // "Type", empty when absent
        std::string key;             // "Key"
        bool hasKey = false;
        foundation::PreferenceValue defaultValue;
        bool hasDefault = false;     // a "DefaultValue" of a kind kept
        std::string file;            // "File" of a child pane, empty when absent
    };

    // Reads one page; false (nothing appended) when it is refused. A page
    // without "PreferenceSpecifiers" reads as no entries.
    bool ParsePage(const char* data, size_t size, std::vector<Specifier>& out);
    // Writes a page in the XML form ParsePage reads (seeds, tests, tools).
    std::string WritePage(const std::vector<Specifier>& specifiers);

    // The defaults of "<bundleFolder>/Settings.bundle"; empty when there is
    // no such bundle or it holds no defaults.
    std::map<std::string, foundation::PreferenceValue> ReadDefaults(const std::string& bundleFolder);
}

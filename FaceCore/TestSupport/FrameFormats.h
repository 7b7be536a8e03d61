#pragma once
// The tracker's frame formats as the tools and the fixtures name them (on
// the command line, in test names) and produce them from the BGR images
// OpenCV reads and draws.

#include "FaceCore/Tracker/KalethTracker.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cctype>
#include <string>

namespace TrackerTools
{
    // "RGB", "BGR", "LUMINANCE", "RGBA", "BGRA"; null for other codes.
    inline const char* FormatName(int format)
    {
        static const char* const names[] = {"RGB", "BGR", "LUMINANCE", "RGBA", "BGRA"};
        return format >= 0 && format <= 4 ? names[format] : nullptr;
    }

    // The code of a name (case-insensitive, "GRAY"/"GREY" for LUMINANCE); -1
    // when unknown.
    inline int FormatFromName(const std::string& name)
    {
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "GRAY" || upper == "GREY")
            return KalethSDK::KalethTracker::LUMINANCE;
        for (int f = 0; f <= 4; ++f)
            if (upper == FormatName(f))
                return f;
        return -1;
    }

    // `bgr` in the given format; a BGR image (or an unknown code) is shared,
    // not copied.
    inline void ConvertFromBgr(const cv::Mat& bgr, int format, cv::Mat& out)
    {
        switch (format)
        {
            case KalethSDK::KalethTracker::RGB: cv::cvtColor(bgr, out, cv::COLOR_BGR2RGB); break;
            case KalethSDK::KalethTracker::LUMINANCE: cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY); break;
            case KalethSDK::KalethTracker::RGBA: cv::cvtColor(bgr, out, cv::COLOR_BGR2RGBA); break;
            case KalethSDK::KalethTracker::BGRA: cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA); break;
            default: out = bgr; break;
        }
    }
}

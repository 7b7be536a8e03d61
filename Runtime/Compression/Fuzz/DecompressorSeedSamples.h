/*
 * Builds named payloads from fixed formulas, so each run yields the same bytes, and the seed
 * writers use the names as the stems of their file names.
 */
#pragma once
// What the decompressor seed writers compress: a few small payloads of the
// kinds archives hold (text, repetitive binary, incompressible bytes, empty).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace decompressorfuzz
{
    inline std::vector<std::pair<std::string, std::vector<uint8_t>>> SeedSamples()
    {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> samples;
        const std::string text = "m_Name: Lipstick\nm_Color: {r: 0.8, g: 0.1, b: 0.2, a: 1}\nm_Shader: Makeup/Lip\n";
        samples.emplace_back("text", std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<uint8_t> repetitive(600);
        // Each 24 bytes hold 16 counting modulo 7 and then 8 of 0xFF; i = 24 starts at 3, not 0,
        // so the whole pattern repeats after 168 bytes.
        for (size_t i = 0; i < repetitive.size(); ++i)
            repetitive[i] = uint8_t(i % 24 < 16 ? i % 7 : 0xFF);
        samples.emplace_back("repetitive", repetitive);
        std::vector<uint8_t> noise(200);
        uint32_t state = 2463534242u;
        for (uint8_t& b : noise)
        {
            // A xorshift step: the state must start nonzero, since zero would stay zero.
            state ^= state << 13; state ^= state >> 17; state ^= state << 5;
            b = uint8_t(state);
        }
        samples.emplace_back("noise", noise);
        samples.emplace_back("empty", std::vector<uint8_t>());
        return samples;
    }
}

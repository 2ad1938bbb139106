// The standard palettes' ids by their constants' names (#CGA and so on).
#pragma once

#include <cstdint>
#include <map>
#include <string>

inline const std::map<std::string, int32_t> kStandardPaletteIds = {
    {"DEFAULT", -1000}, {"CGA", -999},       {"EGA", -998},       {"OCS", -997},
    {"AGA", -996},      {"WORKBENCH", -995}, {"MACINTOSH", -994}, {"WINDOWS", -993},
    {"GRAY4", -992},    {"GRAY8", -991},     {"GRAY16", -990},    {"GRAY32", -989},
    {"GRAY64", -988},   {"GRAY128", -987},   {"GRAY256", -986},   {"MONOCHROME", -985},
};

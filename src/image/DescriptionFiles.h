#pragma once
// Names of the description files the image tools read from the start-up
// directory, their sections, and how their directory and name values join.
#include <string>

inline constexpr char kStovraIni[] = "Stovra.ini";
inline constexpr char kZODivoVaIni[] = "ZODivoVa.ini";
inline constexpr char kOneImgMergyIni[] = "OneImgMergy.ini";

inline constexpr char kBootImageSection[] = "BOOT_IMAGE";
inline constexpr char kOneFileSection[] = "ONEFILE_IMAGE";

// A directory value and a file name joined into one path ("dir/name").
inline std::string JoinPath(const std::string& dir, const std::string& name) {
    return dir + "/" + name;
}

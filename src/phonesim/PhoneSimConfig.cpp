/*
 * Maps the phone's faces and answer kinds to their text names and back, through one table for each
 * enum that serves both directions, so a name that is printed can also be parsed.
 */
#include "phonesim/PhoneSimConfig.h"

#include <array>
#include <utility>

namespace {

// The size must match the list. With too few entries the spare pairs would hold Hello and a null
// name, which the lookup by name would compare with a string; too many do not compile.
constexpr std::array<std::pair<SimStep, const char*>, 14> kStepNames = {{
    {SimStep::Hello, "hello"},
    {SimStep::EbootReady, "eboot-ready"},
    {SimStep::EbootRequest, "eboot-request"},
    {SimStep::EbootFinal, "eboot-final"},
    {SimStep::EbootWritten, "eboot-written"},
    {SimStep::OsRequest, "os-request"},
    {SimStep::OsAck, "os-ack"},
    {SimStep::OsDone, "os-done"},
    {SimStep::NextImage, "next-image"},
    {SimStep::PhoneMode, "phone-mode"},
    {SimStep::Jump, "jump"},
    {SimStep::EfsClear, "efs-clear"},
    {SimStep::Erase, "erase"},
    {SimStep::Block, "block"},
}};

constexpr std::array<std::pair<SimFace, const char*>, 2> kFaceNames = {{
    {SimFace::Download, "download"},
    {SimFace::Modem, "modem"},
}};

}  // namespace

const char* SimFaceName(SimFace face) {
    for (const auto& [f, name] : kFaceNames) {
        if (f == face) return name;
    }
    // Reached only by a value outside the enum's table.
    return "?";
}

std::optional<SimFace> SimFaceFromName(const std::string& name) {
    for (const auto& [f, text] : kFaceNames) {
        if (name == text) return f;
    }
    return std::nullopt;
}

const char* SimStepName(SimStep step) {
    for (const auto& [s, name] : kStepNames) {
        if (s == step) return name;
    }
    return "?";
}

std::optional<SimStep> SimStepFromName(const std::string& name) {
    for (const auto& [s, n] : kStepNames) {
        if (name == n) return s;
    }
    return std::nullopt;
}

/*
 * Turns the record of a phone run into a verdict, a one-line summary for the console and a JSON
 * document. The verdict is computed from the lists in the report whenever it is asked for, so the
 * summary's caller and the JSON writer cannot disagree as long as the report stays unchanged. The
 * JSON is built by plain string appending: small helpers render one value each, one function lays
 * out a run, and the public entry joins the runs into a single object. Commas and brackets are
 * placed by hand, so adding a field means minding its neighbours' separators.
 */
#include "phonesim/PhoneSimReport.h"

#include <cstdio>

#include "platform/JsonString.h"

// An error or violation fails the run even when the checks all passed. Injected faults do not
// count against it, and a report with empty lists passes.
bool PhoneSimReport::Passed() const {
    if (!errors.empty() || !violations.empty()) return false;
    for (const SimCheck& c : checks) {
        if (!c.passed) return false;
    }
    return true;
}

// The pointer leads into `checks`, so it holds only until that vector changes or the report goes
// away. With equal names the first one wins; an unknown name gives null.
const SimCheck* PhoneSimReport::FindCheck(const std::string& name) const {
    for (const SimCheck& c : checks) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// With run 0 ended "complete" and three of four checks good, the line reads "run 1: complete;
// checks 3/4 passed [failed OS image: ...]; 0 errors". The error count is printed even when zero,
// while violations and faults appear only when there are some.
std::string PhoneSimReport::Summary() const {
    std::string s = "run " + std::to_string(run + 1) + ": " + ending;
    if (!endStep.empty()) s += " (" + endStep + ")";
    unsigned passed = 0;
    std::string failed;
    for (const SimCheck& c : checks) {
        if (c.passed) {
            ++passed;
        } else {
            failed += (failed.empty() ? "" : ", ") + c.name + ": " + c.detail;
        }
    }
    s += "; checks " + std::to_string(passed) + "/" + std::to_string(checks.size()) + " passed";
    if (!failed.empty()) s += " [failed " + failed + "]";
    s += "; " + std::to_string(errors.size()) + " errors";
    if (!errors.empty()) s += " [" + errors.front() + "]";
    if (!violations.empty()) {
        s += "; " + std::to_string(violations.size()) + " violations [" + violations.front() + "]";
    }
    if (!faults.empty()) s += "; faults: " + std::to_string(faults.size());
    return s;
}

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

std::string Strings(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + JsonString(list[i]);
    return out + "]";
}

std::string Receipt(const SimImageReceipt& r) {
    char crc[16];
    // Eight digits and the terminator fit easily. The value goes out as a quoted string because
    // JSON has no hex numbers and would not allow leading zeros: 0x1a2b becomes "00001a2b".
    std::snprintf(crc, sizeof crc, "%08x", r.crc32);
    return "{\"begun\": " + Bool(r.begun) + ", \"announced\": " + std::to_string(r.announced) +
           ", \"received\": " + std::to_string(r.received) + ", \"crc32\": \"" + crc +
           "\", \"packets\": " + std::to_string(r.packets) + ", \"complete\": " + Bool(r.complete) +
           "}";
}

std::string Hex(const std::vector<BYTE>& bytes) {
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A space, two digits and the terminator fill the four bytes of `buf` exactly, so a longer
        // format needs a larger buffer. The bytes 7E and 02 become "7E 02".
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

std::string ReportJson(const PhoneSimReport& r) {
    std::string j = "  {\n";
    // Written 0-based as stored, whereas Summary() prints the same run one higher.
    j += "    \"run\": " + std::to_string(r.run) + ",\n";
    j += "    \"ending\": " + JsonString(r.ending) + ",\n";
    j += "    \"endStep\": " + JsonString(r.endStep) + ",\n";
    j += "    \"passed\": " + Bool(r.Passed()) + ",\n";
    j += "    \"received\": {\n";
    j += "      \"helloAnswered\": " + Bool(r.helloAnswered) + ",\n";
    j += "      \"syncReceived\": " + Bool(r.syncReceived) + ",\n";
    j += "      \"nandMask\": " + std::to_string(r.nandMask) + ",\n";
    j += "      \"eboot\": " + Receipt(r.eboot) + ",\n";
    j += "      \"os\": " + Receipt(r.os) + ",\n";
    j += "      \"osRequests\": [";
    for (std::size_t i = 0; i < r.osRequests.size(); ++i) {
        j += (i ? ", " : "") + std::to_string(r.osRequests[i]);
    }
    j += "],\n";
    j += "      \"handedOver\": " + Bool(r.handedOver) + ",\n";
    j += "      \"phoneLength\": " + std::to_string(r.phoneLength) + ",\n";
    j += "      \"completeReceived\": " + Bool(r.completeReceived) + ",\n";
    j += "      \"interfaceOpened\": " + Bool(r.interfaceOpened) + ",\n";
    j += "      \"portOpened\": " + Bool(r.portOpened) + ",\n";
    j += "      \"jumps\": " + std::to_string(r.jumps) + ",\n";
    j += "      \"efsCleared\": " + Bool(r.efsCleared) + ",\n";
    j += "      \"areas\": [";
    for (std::size_t i = 0; i < r.areas.size(); ++i) {
        const SimArea& a = r.areas[i];
        // The std::string around the separator is needed: without it two character pointers would
        // be added, which does not compile.
        j += std::string(i ? ", " : "") + "{\"name\": " + JsonString(a.name) +
             ", \"start\": " + std::to_string(a.start) +
             ", \"length\": " + std::to_string(a.length) +
             ", \"blocksExpected\": " + std::to_string(a.blocksExpected) +
             ", \"blocksReceived\": " + std::to_string(a.blocksReceived) +
             ", \"blocksMatching\": " + std::to_string(a.blocksMatching) + "}";
    }
    j += "]\n    },\n";
    j += "    \"checks\": [";
    for (std::size_t i = 0; i < r.checks.size(); ++i) {
        const SimCheck& c = r.checks[i];
        j += std::string(i ? ", " : "") + "{\"name\": " + JsonString(c.name) +
             ", \"passed\": " + Bool(c.passed) + ", \"detail\": " + JsonString(c.detail) + "}";
    }
    j += "],\n";
    j += "    \"sequence\": [";
    for (std::size_t i = 0; i < r.sequence.size(); ++i) {
        j += std::string(i ? ", " : "") + "{\"command\": " + JsonString(r.sequence[i].what) +
             ", \"count\": " + std::to_string(r.sequence[i].count) + "}";
    }
    j += "],\n";
    j += "    \"faults\": " + Strings(r.faults) + ",\n";
    j += "    \"errors\": " + Strings(r.errors) + ",\n";
    // No comma here, because the optional wire list below brings its own; the object stays valid
    // JSON with or without it.
    j += "    \"violations\": " + Strings(r.violations);
    if (!r.wire.empty()) {
        j += ",\n    \"wire\": [";
        for (std::size_t i = 0; i < r.wire.size(); ++i) {
            const SimPacket& p = r.wire[i];
            j += std::string(i ? ",\n      " : "\n      ") + "{\"link\": \"" +
                 (p.link == SimLink::Usb ? "USB" : "COM") + "\", \"from\": \"" +
                 (p.fromHost ? "host" : "phone") + "\", \"bytes\": \"" + Hex(p.bytes) + "\"}";
        }
        j += "]";
    }
    return j + "\n  }";
}

}  // namespace

// An empty list still gives a valid document, with an empty "runs" array.
std::string ReportsToJson(const std::vector<PhoneSimReport>& reports) {
    std::string j = "{\n\"runs\": [\n";
    for (std::size_t i = 0; i < reports.size(); ++i) j += (i ? ",\n" : "") + ReportJson(reports[i]);
    return j + "\n]\n}\n";
}

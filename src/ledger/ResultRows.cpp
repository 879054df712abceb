#include "ledger/ResultRows.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/JsonValue.h"

namespace {

// Hex digits of an image's SHA-256 that name it in an image set: enough to
// tell the images of one line apart.
constexpr std::size_t kShortDigest = 12;

std::string TextOf(const JsonValue& v) {
    return v.type == JsonValue::Type::String ? v.string : std::string();
}

long long NumberOf(const JsonValue& v, long long none) {
    return v.type == JsonValue::Type::Number ? static_cast<long long>(v.number) : none;
}

bool IsTime(const std::string& text) {
    int y, mo, d, h, mi, s, ms;
    char z;
    return text.size() == 24 &&
           std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms,
                       &z) == 8 &&
           z == 'Z';
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string CountText(const ResultTotals::Count& c) {
    int stopped = 0;
    for (const auto& [cause, n] : c.causes) stopped += IsStopCause(cause) ? n : 0;
    const int counted = c.phones - stopped;  // the yield leaves the stopped phones out
    char yield[32];
    std::snprintf(yield, sizeof yield, " (%.1f %%)", counted ? 100.0 * c.completed / counted : 0.0);
    std::string text = std::to_string(c.phones) + (c.phones == 1 ? " phone, " : " phones, ") +
                       std::to_string(c.completed) + " completed" + yield;
    const char* mark = "; ";
    for (const auto& [cause, n] : c.causes) {
        text += mark + cause + " " + std::to_string(n);
        mark = ", ";
    }
    return text;
}

void Group(std::string& text, const char* title,
           const std::map<std::string, ResultTotals::Count>& groups) {
    text += title;
    text += '\n';
    std::size_t width = 0;
    for (const auto& [name, count] : groups) width = std::max(width, name.size());
    for (const auto& [name, count] : groups) {
        text += "  " + Padded(name, width) + "  " + CountText(count) + "\n";
    }
}

}  // namespace

std::string ResultRow::ImageSet() const {
    if (images.empty()) return "(no image)";
    std::string set;
    for (const Image& image : images) {
        if (!set.empty()) set += ' ';
        set += image.image + " " + image.sha256.substr(0, kShortDigest);
    }
    return set;
}

// The fields a begin and an end line share: the run, the socket, the images
// and the options.
static void ReadRun(const JsonValue& v, ResultRow& r) {
    r.runId = TextOf(v["run_id"]);
    r.station = TextOf(v["station"]);
    r.phone = NumberOf(v["phone"], 0);
    r.usbPath = TextOf(v["usb_path"]);
    r.usbSerial = TextOf(v["usb_serial"]);
    r.label = TextOf(v["label"]);
    if (r.label.empty()) r.label = r.usbPath;
    r.slot = NumberOf(v["slot"], -1);
    for (const JsonValue& image : v["images"].array) {
        r.images.push_back(
            {TextOf(image["image"]), NumberOf(image["bytes"], 0), TextOf(image["sha256"])});
    }
    const JsonValue& options = v["options"];
    r.efsClear = options["efs_clear"].boolean;
    r.bootUpdate = options["boot_update"].boolean;
    r.upgrader = options["upgrader"].boolean;
    r.nandMask = NumberOf(options["nand_mask"], -1);
}

bool ParseLedgerLine(std::string_view line, ResultRow& row) {
    const std::optional<JsonValue> parsed = ParseJson(line);
    if (!parsed || parsed->type != JsonValue::Type::Object) return false;
    const JsonValue& v = *parsed;
    ResultRow r;
    const std::string record = TextOf(v["record"]);
    if (record == "begin" || record == "unfinished") {
        r.record = record == "begin" ? LedgerRecord::Begin : LedgerRecord::Unfinished;
        r.start = TextOf(v["time"]);
        if (!IsTime(r.start) || TextOf(v["run_id"]).empty()) return false;
        ReadRun(v, r);
        row = std::move(r);
        return true;
    }
    if (!record.empty() && record != "end") return false;
    r.outcome = TextOf(v["outcome"]);
    r.cause = TextOf(v["cause"]);
    r.end = TextOf(v["end"]);
    if (r.outcome.empty() || r.cause.empty() || !IsTime(r.end)) return false;
    ReadRun(v, r);
    r.comPort = NumberOf(v["com_port"], 0);
    r.phase = NumberOf(v["phase"], 0);
    r.text = TextOf(v["text"]);
    r.start = TextOf(v["start"]);
    r.durationMs = NumberOf(v["duration_ms"], 0);
    r.causeSide = TextOf(v["cause_side"]);
    r.socketSuspect = v["socket_suspect"].boolean;
    row = std::move(r);
    return true;
}

bool ParseResultRow(std::string_view line, ResultRow& row) {
    ResultRow r;
    if (!ParseLedgerLine(line, r) || r.record != LedgerRecord::End) return false;
    row = std::move(r);
    return true;
}

bool IsStopCause(const std::string& cause) { return cause == "stopped" || cause == "time_bound"; }

void ResultTotals::Add(const ResultRow& row) {
    ++phones;
    const int done = row.Completed() ? 1 : 0;
    completed += done;
    if (!done) ++(IsStopCause(row.cause) ? stoppedByCause : failedByCause)[row.cause];
    if (!done && row.causeSide == "phone") ++phoneFailures;
    if (!done && row.causeSide == "socket") ++socketFailures;
    auto count = [&](Count& c) {
        ++c.phones;
        c.completed += done;
        if (!done) ++c.causes[row.cause];
    };
    if (!row.station.empty()) count(byStation[row.station]);
    const std::string label = row.label.empty() ? "-" : row.label;
    const std::string socket = row.station.empty() ? label : row.station + " " + label;
    count(byLabel[socket]);
    if (row.socketSuspect) ++suspectSockets[socket];
    count(byImageSet[row.ImageSet()]);
    if (!row.start.empty() && (first.empty() || row.start < first)) first = row.start;
    if (last.empty() || row.end > last) last = row.end;
    cycleMs.push_back(row.durationMs);
}

static int Sum(const std::map<std::string, int>& counts) {
    int sum = 0;
    for (const auto& [key, n] : counts) sum += n;
    return sum;
}

int ResultTotals::Failed() const { return Sum(failedByCause); }

int ResultTotals::Stopped() const { return Sum(stoppedByCause); }

namespace {

std::string Percent(int part, int whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

std::string SecondsText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// Milliseconds since the epoch of an ISO time of a results file; -1 if none.
long long MsOf(const std::string& iso) {
    std::tm tm{};
    int ms = 0;
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
        return -1;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) * 1000 + ms;
}

void Causes(std::string& text, const std::map<std::string, int>& causes) {
    std::size_t width = 0;
    for (const auto& [cause, n] : causes) width = std::max(width, cause.size());
    for (const auto& [cause, n] : causes) {
        text += "  " + Padded(cause, width) + "  " + std::to_string(n) + "\n";
    }
}

// The shift: its first and last phone, span, phones per hour, cycle times.
void Shift(std::string& text, const ResultTotals& t) {
    text += "yield      " + Percent(t.completed, t.phones - t.Stopped()) +
            " of the phones not stopped\n";
    const long long firstMs = MsOf(t.first), lastMs = MsOf(t.last);
    if (firstMs >= 0 && lastMs >= firstMs) {
        const long long spanMin = (lastMs - firstMs) / 60000;
        text += "first      " + t.first + "\nlast       " + t.last + "\nspan       " +
                std::to_string(spanMin / 60) + " h " + std::to_string(spanMin % 60) + " min\n";
        if (lastMs > firstMs) {
            char perHour[32];
            std::snprintf(perHour, sizeof perHour, "%.1f",
                          t.phones * 3600000.0 / static_cast<double>(lastMs - firstMs));
            text += std::string("per hour   ") + perHour + "\n";
        }
    }
    std::vector<long long> cycles = t.cycleMs;
    std::sort(cycles.begin(), cycles.end());
    double sum = 0;
    for (const long long ms : cycles) sum += static_cast<double>(ms);
    const std::size_t n = cycles.size();
    const double median = n % 2 ? static_cast<double>(cycles[n / 2])
                                : (static_cast<double>(cycles[n / 2 - 1]) +
                                   static_cast<double>(cycles[n / 2])) / 2;
    text += "cycle      mean " + SecondsText(sum / static_cast<double>(n)) + ", median " +
            SecondsText(median) + ", worst " + SecondsText(static_cast<double>(cycles.back())) +
            "\n";
}

}  // namespace

std::string TotalsText(const ResultTotals& t) {
    std::string text = "phones     " + std::to_string(t.phones) + "\n" + "completed  " +
                       std::to_string(t.completed) + "\n" + "failed     " +
                       std::to_string(t.Failed()) + "\n";
    Causes(text, t.failedByCause);
    if (t.phoneFailures + t.socketFailures > 0) {
        text += "  of them the phone's own " + std::to_string(t.phoneFailures) +
                ", the socket's " + std::to_string(t.socketFailures) + "\n";
    }
    if (!t.stoppedByCause.empty()) {
        text += "stopped    " + std::to_string(t.Stopped()) + " (not failures of the phones)\n";
        Causes(text, t.stoppedByCause);
    }
    if (t.phones == 0) return text;
    Shift(text, t);
    if (!t.suspectSockets.empty()) {
        text += "suspect sockets:\n";
        for (const auto& [label, n] : t.suspectSockets) {
            text += "  " + label + "  " + std::to_string(n) + (n == 1 ? " phone" : " phones") +
                    " ended while suspect\n";
        }
    }
    if (!t.byStation.empty()) Group(text, "by station:", t.byStation);
    Group(text, "by label:", t.byLabel);
    Group(text, "by image set:", t.byImageSet);
    return text;
}

std::string CsvHeader() {
    return "phone,label,usb_path,usb_serial,slot,com_port,outcome,cause,phase,text,start,end,"
           "duration_ms,"
           "eboot_bytes,eboot_sha256,pda_bytes,pda_sha256,phone_bytes,phone_sha256,"
           "efs_clear,boot_update,nand_mask,upgrader\r\n";
}

std::string CsvLine(const ResultRow& r) {
    auto number = [](long long n, long long none) {
        return n == none ? std::string() : std::to_string(n);
    };
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    std::string line = std::to_string(r.phone) + "," + CsvField(r.label) + "," +
                       CsvField(r.usbPath) + "," + CsvField(r.usbSerial) + "," +
                       number(r.slot, -1) + "," + number(r.comPort, 0) + "," + CsvField(r.outcome) +
                       "," + CsvField(r.cause) + "," + number(r.phase, 0) + "," + CsvField(r.text) +
                       "," + CsvField(r.start) + "," + CsvField(r.end) + "," +
                       std::to_string(r.durationMs);
    for (const char* name : {"EBOOT", "PDA", "PHONE"}) {
        const ResultRow::Image* found = nullptr;
        for (const ResultRow::Image& image : r.images) {
            if (image.image == name) found = &image;
        }
        line += found ? "," + std::to_string(found->bytes) + "," + CsvField(found->sha256) : ",,";
    }
    line += "," + yesNo(r.efsClear) + "," + yesNo(r.bootUpdate) + "," + number(r.nandMask, -1) +
            "," + yesNo(r.upgrader);
    return line + "\r\n";
}

bool ParseSince(const std::string& text, std::string& iso) {
    std::string t = text;
    if (!t.empty() && t.back() == 'Z') t.pop_back();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int used = 0;
    bool ok = false;
    if (t.size() == 10) {
        ok = std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3;
    } else if (t.size() == 16) {
        ok = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) == 5;
    } else if (t.size() == 19) {
        ok = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) ==
             6;
    }
    // Digits where the form has them (sscanf takes signs and blanks too).
    for (std::size_t i = 0; ok && i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        const bool mark = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        ok = mark ? !digit : digit;
    }
    ok = ok && used == static_cast<int>(t.size()) && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 &&
         h <= 23 && mi <= 59 && s <= 59;
    if (!ok) return false;
    char out[80];  // room for any values the fields can hold
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", y, mo, d, h, mi, s);
    iso = out;
    return true;
}

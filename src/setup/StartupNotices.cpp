/*
 * Gathers the notice texts from devices.ini first, then the udev daemon, then the rules, so the
 * closing hint can depend on whether one of them had something to say.
 */
#include "setup/StartupNotices.h"

#include "devices/DevicesIni.h"
#include "setup/SetupChecks.h"

std::vector<std::string> StartupNotices(const HostEnv& env, const std::string& busDirectory) {
    std::vector<std::string> notices;
    // Both ways of naming a bus directory count, and the return comes before any file is read.
    if (!busDirectory.empty() || !env.Var("ORVANE_BUS").empty()) return notices;
    const DevicesIni devices = LoadDevicesIni(env);
    if (const std::string problem = DevicesIniProblem(devices); !problem.empty()) {
        notices.push_back(problem);
    }
    // Only what the rules and the daemon checks read of the machine: its files and user.
    const SetupFacts facts{env, {}, {}, nullptr, {}};
    if (const CheckResult udev = CheckUdevDaemon(facts); udev.verdict != CheckVerdict::Ok) {
        notices.push_back(udev.text);
    }
    // Without models there are no ids to look up in the rules.
    if (!devices.models.empty()) {
        if (const CheckResult rules = CheckUdevRules(facts, devices);
            rules.verdict != CheckVerdict::Ok) {
            notices.push_back(rules.text);
        }
    }
    if (!notices.empty()) {
        notices.push_back("`orvane-cli doctor` checks this machine's set-up and says how to mend it");
    }
    return notices;
}

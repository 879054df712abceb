/*
 * Maps the way a run ended to an exit status and to one line of words.
 */
#include "cli/RunEnding.h"

#include "cli/Cli.h"

int ExitStatusOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
            return CLI_OK;
        case RunOutcome::Interrupted:
            return CLI_INTERRUPTED;
        case RunOutcome::Failed:
        case RunOutcome::TimedOut:
            break;
    }
    // Outside the switch, so that a value matching no case also counts as a failure.
    return CLI_FAILED;
}

std::string EndReason(const RunEvent& end) {
    std::string reason = OutcomeWords(end.outcome) + ", " + CauseWords(end.cause);
    if (!end.text.empty()) reason += ": " + end.text;
    return reason;
}

#pragma once
// Store and forward: a thread of its own sends every record of the station's
// results file to a fleet store (IFleetSink), in the order of the file. The
// results file is the outbox: a record is sent after it is on the disk, and
// how far the store has acknowledged is kept beside it ("FILE.fleet", the byte
// offset of the first record not yet acknowledged), so that records not sent
// when the station stopped are sent by its next start. No phone ever waits for
// the store. A store that cannot be reached is tried again every
// RETRY_MS; each change between reached and not reached is said once.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ledger/FleetSink.h"

class CFleetForwarder {
public:
    // How long a store that cannot be reached is left before it is tried again.
    static constexpr int RETRY_MS = 5000;
    // While the station ends, within the bound it gives (Finish), a store that
    // cannot be reached is tried this often.
    static constexpr int FINISH_RETRY_MS = 500;
    // Records stored at once: one statement each, so a backlog goes quickly.
    static constexpr std::size_t BATCH = 500;

    // `ledgerPath`: the station's results file (open already).
    CFleetForwarder(std::unique_ptr<IFleetSink> sink, std::string ledgerPath);
    ~CFleetForwarder();
    CFleetForwarder(const CFleetForwarder&) = delete;
    CFleetForwarder& operator=(const CFleetForwarder&) = delete;

    void Start();
    // The ledger has a new record: sends it now.
    void Poke();
    // Sends what is left within `boundMs` while the store can be reached, then
    // ends the thread.
    void Finish(int boundMs);

    // Records of the ledger the store has not acknowledged (as of the thread's
    // last look).
    std::uint64_t Unsent() const;
    // What is to be said since the last call (the store lost, reached again, a
    // record it refused), each once; any thread.
    std::vector<std::string> TakeNews();

    // The file beside the ledger that keeps how far the store has acknowledged.
    static std::string OffsetPath(const std::string& ledgerPath);

private:
    struct Batch {
        std::vector<std::string> records;
        std::uint64_t endOffset = 0;  // the offset after the batch's last line
        std::uint64_t unsent = 0;     // records from the batch's first to the file's end
    };
    void Run();
    // The records from `offset` on: the first BATCH forwardable ones.
    Batch Read(std::uint64_t offset) const;
    // Stores `batch`; a batch the store refuses is stored record by record and
    // the records it refuses are skipped (said). False when unreachable.
    bool Send(const Batch& batch);
    void Say(std::string text);
    void SaveOffset(std::uint64_t offset) const;
    std::uint64_t LoadOffset() const;
    // Waits up to `ms` or until poked or told to finish.
    void Wait(int ms);

    std::unique_ptr<IFleetSink> m_sink;
    std::string m_ledgerPath;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_poked = false;
    bool m_finishing = false;
    bool m_finishNow = false;
    std::uint64_t m_unsent = 0;
    std::vector<std::string> m_news;
    bool m_lost = false;  // the store cannot be reached (said)
};

// The forwarder of a station's ledger, against a store of the test's own: the
// records go in the order of the file, each acknowledged batch moves the
// offset kept beside the ledger, a store that cannot be reached keeps them
// until it can, a record refused alone is skipped without blocking the rest,
// and an offset that is another file's sends everything again.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "ledger/FleetForwarder.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace {

struct TestStore {
    std::mutex mutex;
    std::vector<std::string> stored;
    bool reachable = true;
    std::string refuse;  // a record holding this is refused
};

class CTestSink : public IFleetSink {
public:
    explicit CTestSink(TestStore& store) : m_store(store) {}
    bool Connect(std::string& error) override {
        std::lock_guard lock(m_store.mutex);
        m_connected = m_store.reachable;
        if (!m_connected) error = "connection refused";
        return m_connected;
    }
    bool Connected() const override { return m_connected; }
    FleetStore Store(const std::vector<std::string>& records, std::string& error) override {
        std::lock_guard lock(m_store.mutex);
        if (!m_store.reachable) {
            m_connected = false;
            error = "server closed the connection";
            return FleetStore::Unreachable;
        }
        for (const std::string& r : records) {
            if (!m_store.refuse.empty() && r.find(m_store.refuse) != std::string::npos) {
                error = "invalid input syntax";
                return FleetStore::Refused;
            }
        }
        m_store.stored.insert(m_store.stored.end(), records.begin(), records.end());
        return FleetStore::Stored;
    }
    void Disconnect() override { m_connected = false; }

private:
    TestStore& m_store;
    bool m_connected = false;
};

std::string Record(int n) {
    return R"({"record":"begin","run_id":"r)" + std::to_string(n) +
           R"(","station":"st","phone":1,"time":"2026-12-15T08:00:00.000Z"})";
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::size_t Stored(TestStore& store) {
    std::lock_guard lock(store.mutex);
    return store.stored.size();
}

TEST(FleetForwarder, SendsInOrderKeepsWhatIsNotTakenAndNeverBlocksOnOneRecord) {
    TempDir dir;
    const std::string ledger = dir / "results.jsonl";
    // An older station's line and a torn line are passed over.
    Append(ledger, R"({"phone":1,"outcome":"completed"})" "\n" + Record(1) + "\n{\"rec\n" +
                       Record(2) + "\n");
    TestStore store;
    store.reachable = false;
    {
        CFleetForwarder forwarder(std::make_unique<CTestSink>(store), ledger);
        forwarder.Start();
        EXPECT_EQ(forwarder.Unsent(), 2u);
        ASSERT_TRUE(WaitFor([&] { return !forwarder.TakeNews().empty(); }, 5000))
            << "an unreachable store is said";
        {
            std::lock_guard lock(store.mutex);
            store.reachable = true;
            store.refuse = "\"r3\"";
        }
        Append(ledger, Record(3) + "\n" + Record(4) + "\n" + Record(5).substr(0, 20));
        forwarder.Poke();
        ASSERT_TRUE(WaitFor([&] { return Stored(store) == 3; }, 5000));
        std::vector<std::string> news = forwarder.TakeNews();
        ASSERT_EQ(news.size(), 2u) << "back again, and the one record refused";
        EXPECT_NE(news[0].find("refused a record"), std::string::npos) << news[0];
        EXPECT_NE(news[1].find("reached again"), std::string::npos) << news[1];
        forwarder.Finish(1000);
        EXPECT_EQ(forwarder.Unsent(), 0u) << "the cut last line is still being written";
    }
    EXPECT_EQ(store.stored, (std::vector<std::string>{Record(1), Record(2), Record(4)}));

    // The next start sends only what came since: the line finished meanwhile.
    Append(ledger, Record(5).substr(20) + "\n");
    {
        CFleetForwarder forwarder(std::make_unique<CTestSink>(store), ledger);
        forwarder.Start();
        forwarder.Finish(5000);
    }
    ASSERT_EQ(store.stored.size(), 4u);
    EXPECT_EQ(store.stored.back(), Record(5));

    // An offset past the ledger's end (the ledger was replaced) sends it all again.
    std::ofstream(CFleetForwarder::OffsetPath(ledger)) << "999999\n";
    {
        CFleetForwarder forwarder(std::make_unique<CTestSink>(store), ledger);
        forwarder.Start();
        EXPECT_EQ(forwarder.Unsent(), 5u);
        forwarder.Finish(5000);
    }
    EXPECT_EQ(store.stored.size(), 8u) << "records 1, 2, 4, 5 again; 3 refused again";
}

}  // namespace

#include "PhoneSimFixture.h"

#include <algorithm>

#include "devices/DeviceBus.h"

void PhoneSimTest::SetUp() { ASSERT_FALSE(m_bus.empty()) << "no temporary directory"; }

PhoneSimReport PhoneSimTest::RunToEnd(const PhoneSimConfig& cfg, const HostPlan& plan) {
    PhoneSim phone(cfg);
    // gtest's ASSERT macros need a void function, so a failed start is recorded by hand and an
    // empty report returned without playing the host.
    if (!phone.Start()) {
        ADD_FAILURE() << "the phone did not start: " << phone.Error();
        return {};
    }
    EXPECT_EQ(RunHost(plan), "done");
    EXPECT_TRUE(phone.Wait(kHostWaitMs)) << "the phone's run did not end";
    return phone.Report();
}

PhoneSimConfig PhoneSimTest::Config() const {
    PhoneSimConfig cfg;
    cfg.busDir = m_bus;
    cfg.portDelayMs = 0;
    cfg.completeLingerMs = 500;
    return cfg;
}

std::string PhoneSimTest::InterfacePath(unsigned index) const {
    return m_bus + "/interfaces/" + GUID_PDA_DOWNLOAD + "/" + std::to_string(index);
}

std::string PhoneSimTest::PortPath(int com) const {
    return m_bus + "/ports/COM" + std::to_string(com);
}

std::string PhoneSimTest::RunHost(const HostPlan& plan) {
    if (!WaitForEntry(InterfacePath(), plan.waitMs)) return "no interface";
    HostLink usb;
    if (!usb.Open(InterfacePath())) return "interface open";
    usb.SetWait(plan.waitMs);
    if (!HostGreet(usb)) return "hello";
    if (plan.eboot) {
        if (!HostEboot(usb, *plan.eboot)) return "EBOOT";
        // No reply to command 25 is read here when an OS follows: HostOs treats a read shorter
        // than 16 bytes as a status and polls on.
        if (plan.os) {
            usb.Write(Command(25));
        } else if (!plan.phone) {
            usb.Write(Command(20));
            return "done";
        }
    }
    if (plan.os) {
        if (!HostOs(usb, *plan.os)) return "OS";
        if (!plan.phone) {
            usb.Write(Command(20));
            return "done";
        }
    }
    // A plan with only a PHONE image skips this and goes from the greeting straight to command 14.
    if (plan.eboot || plan.os) {
        usb.Write(Command(25));
        const Bytes st = usb.ReadExact(12);
        if (st.size() != 12 || st[0] != 15) return "next image";
    }
    if (!plan.phone) return "no PHONE image";
    usb.Write(Command(14, static_cast<std::uint32_t>(plan.phone->size())));
    if (!usb.WaitGone(plan.waitMs)) return "hand-over";
    usb.Close();
    if (!WaitForNoEntry(InterfacePath(), plan.waitMs)) return "interface stays";
    return RunModemHost(plan);
}

std::string PhoneSimTest::RunModemHost(const HostPlan& plan) {
    if (!plan.phone) return "no PHONE image";
    const Bytes& phone = *plan.phone;
    if (!WaitForEntry(PortPath(plan.comPort), plan.waitMs)) return "no port";
    HostLink com;
    if (!com.Open(PortPath(plan.comPort))) return "port open";
    com.SetWait(plan.waitMs);
    com.Purge();
    for (unsigned i = 0; i < plan.wakeJumps; ++i) com.Write(JumpFrame());
    struct Area {
        std::uint32_t start, length;
    };
    std::vector<Area> areas = {{0x01700000, 0},
                               {kCodeStart, static_cast<std::uint32_t>(phone.size()) - kCodeStart}};
    if (plan.bootUpdate) {
        areas.insert(areas.end(), {{0, 0x4000},
                                   {0x4000, 0x4000},
                                   {0x40000, 0x10000},
                                   {0x100000, 0x30000},
                                   {0x280000, 0x40000}});
    }
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (Exchange(com, JumpFrame()) != 0x02) return "jump " + std::to_string(a);
        if (a == 0) {
            if (plan.efsClear && Exchange(com, EfsClearFrame()) != 0x02) return "EFS clear";
            continue;
        }
        const std::uint8_t erase = Exchange(com, EraseFrame(areas[a].start, areas[a].length));
        if (erase == 0) return "erase " + std::to_string(a);
        for (std::uint32_t off = 0; off < areas[a].length; off += 1024) {
            Bytes block(1024, 0);
            const std::size_t at = areas[a].start + off;
            for (std::size_t k = 0; k < block.size(); ++k) {
                const std::size_t pos = at + k;
                if (pos < phone.size()) {
                    block[k] = phone[pos];
                } else if (pos - phone.size() < plan.phoneTail.size()) {
                    block[k] = plan.phoneTail[pos - phone.size()];
                }
            }
            if (!com.Write(block)) return "block write";
            if (ReplyCode(com.ReadSome(1024)) != 0x02) {
                return "block " + std::to_string(a) + ":" + std::to_string(off / 1024);
            }
        }
    }
    return "done";
}

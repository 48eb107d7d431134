// The section table against the simulated controller's own firmware: every row's writes are
// taken and confirmed item by item, and its requests bring back replies that its codec turns
// into the very values written. A new row is checked the same way.

#include "Sections.h"

#include "AntennaCodec.h"
#include "Firmware.h"

#include <gtest/gtest.h>
#include <set>

using namespace tq6;

namespace {

constexpr std::uint8_t kRadio2 = kFirstRadioAddress + 1;

// Values unlike the simulator's factory state in every item of every section.
RadioBackup Distinct() {
    RadioBackup r;
    r.radio = 2;
    r.setup = {5, 3, 0x5A, {true, false, true, true}, 2, 6};
    for (std::size_t i = 0; i < r.antennaNames.size(); ++i)
        r.antennaNames[i] = FitAntennaName("Ant" + std::to_string(i + 11));
    for (std::size_t b = 0; b < 12; ++b) {
        r.defaultAntennas[b] = static_cast<int>((b + 3) % 9);
        r.relayPatterns[b] = static_cast<std::uint16_t>(0x8001 ^ (0x0101 * (b + 1)));
        r.bandLimitsKHz[b] = static_cast<std::uint16_t>(50000 + 7 * b);
    }
    return r;
}

class EachRow : public testing::TestWithParam<BackupSection> {
protected:
    // Sends one frame to radio 2 of the simulated firmware; its replies.
    std::vector<TNetPacket> send(Msg code, const Bytes& payload) {
        std::vector<TNetPacket> replies;
        firmware.receive(FormatFrame(kRadio2, tq6::code(code), payload), {}, replies);
        return replies;
    }

    sim::ControllerConfig config;
    sim::Firmware firmware{config, {}};
};

TEST_P(EachRow, WritesAreConfirmedAndReadBackAsWritten) {
    const SectionRow& section = Section(GetParam());
    const RadioBackup wanted = Distinct();

    // Each write is answered by a confirmation of that item (or of the whole section).
    const int writes = section.perItemWrite ? section.items : 1;
    for (int w = 0; w < writes; ++w) {
        const int item = section.perItemWrite ? w : -1;
        const auto replies = send(section.write, section.writePayload(wanted, item));
        ASSERT_EQ(replies.size(), 1u) << section.readableName;
        EXPECT_EQ(replies[0].Code, code(section.written));
        EXPECT_EQ(section.confirms(replies[0]), std::optional<int>(item)) << section.readableName;
    }

    // What the controller reports now decodes to the values written, every item once at least.
    RadioBackup read;
    read.radio = 2;
    std::set<int> reported;
    const int requests = section.perItemRequest ? section.items : 1;
    for (int r = 0; r < requests; ++r)
        for (const TNetPacket& reply :
             send(section.request, section.requestPayload(section.perItemRequest ? r : -1))) {
            ASSERT_EQ(reply.Code, code(section.reply));
            for (const ItemReading& value : section.decode(reply)) {
                EXPECT_EQ(value.refused, "") << section.readableName << " item " << value.item;
                section.set(read, value.item, value.value);
                reported.insert(value.item);
            }
        }
    EXPECT_EQ(static_cast<int>(reported.size()), section.items) << section.readableName;
    EXPECT_TRUE(section.same(read, wanted)) << section.readableName;
    for (int item = 0; item < section.items; ++item)
        EXPECT_EQ(section.get(read, item), section.get(wanted, item))
            << section.readableName << " " << section.itemName(item);
}

TEST_P(EachRow, FactoryDefaultsAreTheSectionsOwn) {
    const SectionRow& section = Section(GetParam());
    EXPECT_EQ(SectionForDefaults(static_cast<std::uint8_t>(section.defaults)), &section);
    const auto replies = send(Msg::RestoreDefaults, {static_cast<std::uint8_t>(section.defaults)});
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].Code, code(Msg::DefaultsRestored));
    // A reset that carries values (the radio setup, the antenna table) carries only its own.
    for (const ItemReading& value : section.decode(replies[0]))
        EXPECT_TRUE(value.item >= 0 && value.item < section.items) << section.readableName;
    for (const SectionRow& other : Sections()) {
        if (&other != &section) {
            EXPECT_TRUE(other.decode(replies[0]).empty())
                << other.readableName << " took the reset of " << section.readableName;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, EachRow,
                         testing::Values(BackupSection::RadioSetup, BackupSection::AntennaNames,
                                         BackupSection::DefaultAntennas, BackupSection::Relays,
                                         BackupSection::BandLimits),
                         [](const testing::TestParamInfo<BackupSection>& info) {
                             std::string name = Section(info.param).jsonName;
                             return name;
                         });

// Every reply and confirmation code routes to exactly one row, as Station::receive relies on.
TEST(SectionTable, CodesNamesAndDefaultsAreEachOneRows) {
    std::set<std::uint8_t> codes, defaults;
    std::set<std::string> names, jsonNames;
    std::size_t rows = 0;
    for (const SectionRow& s : Sections()) {
        ++rows;
        EXPECT_EQ(&Section(s.id), &s);
        for (const Msg m : {s.request, s.reply, s.write, s.written})
            EXPECT_TRUE(codes.insert(code(m)).second) << s.readableName;
        EXPECT_TRUE(defaults.insert(static_cast<std::uint8_t>(s.defaults)).second);
        EXPECT_TRUE(names.insert(s.readableName).second);
        EXPECT_TRUE(jsonNames.insert(s.jsonName).second);
    }
    EXPECT_EQ(codes.size(), 4 * rows);
}

} // namespace

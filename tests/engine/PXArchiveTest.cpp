/*
 * Writes engine objects to a keyed archive and reads them back, checking what survives the trip,
 * what is left out and what loses precision. roundTrip() does both halves in memory, and the tests
 * compare its result with the object they began with. Reading a numbered unit also enters it in
 * the process-wide registry, so the tests that look there clean it before and after.
 */
#include "EngineTestUnits.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace {

// The reader uses resolveArchiveClass to turn the archive's class names into objects. The result
// comes back as the base type: callers cast it and must check for null, which a wrong class would
// give.
std::shared_ptr<platform::Coding> roundTrip(const platform::Coding& root) {
    platform::KeyedArchiver archiver;
    platform::Bytes bytes = archiver.archiveRootObject(&root);
    platform::KeyedUnarchiver reader(bytes, resolveArchiveClass);
    return reader.decodeRootObject();
}

TEST(PXArchiveTest, UnitProcessRoundTripKeepsOutletsValuesAndBudget) {
    PXUnarchiveManager::sharedUnarchiveManager().clean();
    auto unit = PXUnit::unit<EchoUnit>();
    // The number doubles as the registry key: once decoded, the unit is found under "3".
    unit->setArchiveUUID(3);
    unit->setName("Echo");
    unit->setBodyMassIndex(77);
    // Set to 2 only to show that it gets lost: the decoded unit answers 1.
    unit->setThreadMode(2);
    unit->setPropertyValueForKey(num(6), "Factor");
    unit->inputForKey("In")->setDefaultValue(PXBoxedValue::valueWithRect({{0, 0}, {100, 100}}));
    auto back = std::dynamic_pointer_cast<EchoUnit>(roundTrip(*unit));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "Echo");
    EXPECT_EQ(back->archiveUUID(), 3u);
    EXPECT_EQ(back->bodyMassIndex(), 77u);
    EXPECT_EQ(back->threadMode(), 1u); // not archived
    EXPECT_EQ(toInt(back->propertyValueForKey("Factor")), 6);
    auto rect = as<PXBoxedValue>(back->inputForKey("In")->defaultValue());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->rectValue(), (platform::Rect{{0, 0}, {100, 100}}));
    // The decoded outlet must name the decoded unit as its owner, not the one that was archived.
    EXPECT_EQ(back->inputForKey("In")->unitObject(), back.get());
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().unarchivedObjectForKey("3"), back);
    PXUnarchiveManager::sharedUnarchiveManager().clean();
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().unarchivedObjectForKey("3"), nullptr);
}

TEST(PXArchiveTest, UniversalArchiverKindsAndRounding) {
    EXPECT_FALSE(PXUniversalArchiver::canArchiveObject(nullptr));
    EXPECT_FALSE(PXUniversalArchiver::canArchiveObject(PXValue::string("s")));
    EXPECT_FALSE(PXUniversalArchiver::canArchiveObject(num(1)));
    // 0.1 has no exact binary form, so its float and double values differ. That makes the loss of
    // precision visible in an exact comparison.
    PXRef kinds[] = {PXBoxedValue::valueWithRect({{0.1, 2}, {3, 4}}), PXBoxedValue::valueWithPoint({1.1, 2}),
                     PXBoxedValue::valueWithSize({5, 6}), PXBoxedValue::valueWithRange({2, 5})};
    for (auto& v : kinds) {
        ASSERT_TRUE(PXUniversalArchiver::canArchiveObject(v));
        PXUniversalArchiver w(v);
        auto back = std::dynamic_pointer_cast<PXUniversalArchiver>(roundTrip(w));
        ASSERT_TRUE(back && back->object());
        auto b = as<PXBoxedValue>(back->object());
        auto a = as<PXBoxedValue>(v);
        EXPECT_EQ(b->kind(), a->kind());
        if (a->kind() == PXBoxedValue::Kind::Rect) {
            EXPECT_EQ(b->rectValue().origin.x, static_cast<double>(0.1f)); // single precision in the archive
        } else if (a->kind() == PXBoxedValue::Kind::Range) {
            EXPECT_EQ(b->rangeValue(), (platform::Range{2, 5}));
        }
    }
    // The range's length is stored under the archive's own spelling.
    platform::KeyedArchiver archiver;
    PXUniversalArchiver range(PXBoxedValue::valueWithRange({0, 5}));
    platform::Bytes bytes = archiver.archiveRootObject(&range);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("lenght"), std::string::npos);
    // The usual spelling must be absent too, since a reader looks a value up by its exact key.
    EXPECT_EQ(text.find("length"), std::string::npos);
}

TEST(PXArchiveTest, RegistryReplacesEntriesUnderOneKey) {
    auto& r = PXUnarchiveManager::sharedUnarchiveManager();
    r.clean();
    auto first = std::make_shared<PXUniversalArchiver>();
    auto second = std::make_shared<PXUniversalArchiver>();
    std::weak_ptr<PXUniversalArchiver> weakFirst = first;
    r.setUnarchivedObjectForKey(first, "9");
    // Drops the test's own reference, which leaves the registry as the only owner. The weak
    // pointer watches the object without keeping it alive.
    first.reset();
    EXPECT_FALSE(weakFirst.expired()); // the registry holds it
    r.setUnarchivedObjectForKey(second, "9");
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_EQ(r.unarchivedObjectForKey("9"), second);
    r.clean();
    EXPECT_EQ(r.count(), 0u);
}

} // namespace

// Macro files: round trips through real keyed-archive files, and damaged or hostile files refused.
#include "MacroTestHelpers.h"
#include "../platform/HostilePlists.h"
#include "engine/PXOutletExported.h"
#include "engine/PXUnitMacro.h"
#include "engine/PXUnitMacroProcess.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace enginetest;
using platform::Value;

namespace {

// Gives each test a folder for its macro files and removes it afterwards with everything inside.
// The process id in the name keeps test processes that run side by side out of each other's files.
class MacroFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("macro-file-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // A macro of three echo units a -> b -> c, b's factor set, exporting a's input, b's factor and
    // c's output.
    std::shared_ptr<PXUnitMacro> threeUnits(std::shared_ptr<PXUnitMacro> macro = PXUnit::unit<PXUnitMacro>()) {
        // The macro comes in as a parameter so that the same contents can be built in a subclass,
        // as the macro process test does. The order of addUnit() matters to callers, who reach a,
        // b and c as units()[0], [1] and [2].
        macro->setName("Three");
        auto a = PXUnit::unit<EchoUnit>(), b = PXUnit::unit<EchoUnit>(), c = PXUnit::unit<EchoUnit>();
        a->setName("A");
        b->setName("B");
        c->setName("C");
        for (auto& u : {a, b, c}) macro->addUnit(u);
        // EchoUnit multiplies by 1 when the factor is unset, so 3 is a value that can only come
        // back if the property was really stored.
        b->setPropertyValueForKey(num(3), "Factor");
        join(a->outputForKey("Out"), b->inputForKey("In"));
        join(b->outputForKey("Out"), c->inputForKey("In"))->setMode(PXPipeline::LastOnly);
        EXPECT_TRUE(macro->exportOutlet(a->inputForKey("In")));
        EXPECT_TRUE(macro->exportOutlet(b->propertyForKey("Factor")));
        EXPECT_TRUE(macro->exportOutlet(c->outputForKey("Out")));
        return macro;
    }

    std::filesystem::path dir_;
};

// Answers null for an outlet that is not an exported one, so a wrong outlet type shows up as a
// failed comparison in the caller and not as a crash.
std::shared_ptr<PXOutlet> innerOf(const std::shared_ptr<PXOutlet>& exported) {
    auto e = std::dynamic_pointer_cast<PXOutletExported>(exported);
    return e ? e->internalOutlet() : nullptr;
}

} // namespace

TEST_F(MacroFileTest, threeConnectedUnitsComeBackWithConnectionsPropertiesAndExports) {
    auto macro = threeUnits();
    ASSERT_TRUE(macro->writeToFile(path("three.macro")));
    auto read = PXUnitMacro::macroWithContentsOfFile(path("three.macro"));
    ASSERT_TRUE(read);
    // The registry is shared by the whole process, so a finished read has to leave it empty. The
    // tests check this after failed reads too.
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().count(), 0u);
    EXPECT_TRUE(macro->isEqualToUnitMacro(*read));
    EXPECT_EQ(read->name(), "Three");
    ASSERT_EQ(read->units().size(), 3u);
    auto a = read->units()[0], b = read->units()[1], c = read->units()[2];
    EXPECT_EQ(a->name(), "A");
    // The units point back to the macro that was read, not to the one that was written.
    for (auto& u : read->units()) EXPECT_EQ(u->macro(), read.get());
    EXPECT_EQ(toInt(b->propertyValueForKey("Factor")), 3);

    // Each pipeline is listed by both outlets it joins, with its mode.
    auto ab = a->outputForKey("Out")->pipelines(), bc = b->outputForKey("Out")->pipelines();
    ASSERT_EQ(ab.size(), 1u);
    ASSERT_EQ(bc.size(), 1u);
    EXPECT_EQ(ab[0]->output(), b->inputForKey("In"));
    // The lists compare by pointer: both outlets must hold one and the same pipeline object, not
    // two that merely look alike.
    EXPECT_EQ(b->inputForKey("In")->pipelines(), ab);
    EXPECT_EQ(bc[0]->output(), c->inputForKey("In"));
    EXPECT_EQ(bc[0]->mode(), PXPipeline::LastOnly);

    // The exports stand for the same inner outlets, and the macro owns them all after reading.
    ASSERT_EQ(read->inputs().size(), 1u);
    ASSERT_EQ(read->properties().size(), 1u);
    ASSERT_EQ(read->outputs().size(), 1u);
    EXPECT_EQ(innerOf(read->inputs()[0]), a->inputForKey("In"));
    EXPECT_EQ(innerOf(read->properties()[0]), b->propertyForKey("Factor"));
    EXPECT_EQ(innerOf(read->outputs()[0]), c->outputForKey("Out"));
    EXPECT_EQ(read->inputs()[0]->unitObject(), read.get());
    // Setting the exported property has to reach b's own one, where the 3 from the file becomes 4.
    // This proves that the export is linked to the inner outlet and does not just carry its name.
    EXPECT_TRUE(read->setPropertyValueForKey(num(4), "Factor"));
    EXPECT_EQ(toInt(b->propertyValueForKey("Factor")), 4);

    // A copy is written and read on its own, its exports included.
    auto copied = std::dynamic_pointer_cast<PXUnitMacro>(macro->copy());
    ASSERT_TRUE(copied && copied->writeToFile(path("copy.macro")));
    auto readCopy = PXUnitMacro::macroWithContentsOfFile(path("copy.macro"));
    ASSERT_TRUE(readCopy);
    EXPECT_TRUE(macro->isEqualToUnitMacro(*readCopy));
    // The copy's export must stand for the copy's own third unit. Matching names would not show
    // this, so the inner outlet itself is compared.
    EXPECT_EQ(innerOf(readCopy->outputs().at(0)), readCopy->units()[2]->outputForKey("Out"));

    // Written twice: the same numbers.
    std::uint64_t first = macro->units()[2]->outputs()[0]->archiveUUID();
    ASSERT_TRUE(macro->writeToFile(path("again.macro")));
    EXPECT_EQ(macro->units()[2]->outputs()[0]->archiveUUID(), first);
    EXPECT_EQ(macro->archiveUUID(), 1u);
}

TEST_F(MacroFileTest, emptyAndNestedMacrosRoundTrip) {
    auto empty = PXUnit::unit<PXUnitMacro>();
    empty->setName("Nothing inside");
    ASSERT_TRUE(empty->writeToFile(path("empty.macro")));
    // Reads the file as a bare property list, past the macro reader, to check the archive format
    // itself.
    auto archive = platform::readPlistFile(path("empty.macro"));
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(archive.value["$archiver"].toString(), "NSKeyedArchiver");
    auto readEmpty = PXUnitMacro::macroWithContentsOfFile(path("empty.macro"));
    ASSERT_TRUE(readEmpty);
    EXPECT_TRUE(readEmpty->units().empty());
    EXPECT_EQ(readEmpty->name(), "Nothing inside");

    // outer { unit, middle { three } }, the outer exporting an outlet two levels down.
    auto outer = PXUnit::unit<PXUnitMacro>(), middle = threeUnits();
    auto head = PXUnit::unit<EchoUnit>();
    outer->addUnit(head);
    outer->addUnit(middle);
    // The connection ends at the input that `middle` exports, not at the inner unit's own input.
    // The last checks of this test follow it through both.
    join(head->outputForKey("Out"), middle->inputForKey("In"));
    // This is the innermost outlet itself, not the one `middle` exports for it. The outer export
    // therefore skips a level, and after reading, innerOf() must lead straight to the third unit
    // of the nested macro.
    auto deep = middle->units()[2]->outputForKey("Out");
    ASSERT_TRUE(outer->exportOutlet(deep));
    ASSERT_TRUE(outer->writeToFile(path("nested.macro")));
    auto read = PXUnitMacro::macroWithContentsOfFile(path("nested.macro"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(outer->isEqualToUnitMacro(*read));
    auto readMiddle = std::dynamic_pointer_cast<PXUnitMacro>(read->units()[1]);
    ASSERT_TRUE(readMiddle);
    for (auto& u : readMiddle->units()) EXPECT_EQ(u->macro(), readMiddle.get());
    EXPECT_EQ(innerOf(read->outputs()[0]), readMiddle->units()[2]->outputForKey("Out"));
    // The connection into the nested macro's exported input reaches the inner unit.
    auto into = read->units()[0]->outputForKey("Out")->pipelines();
    ASSERT_EQ(into.size(), 1u);
    EXPECT_EQ(into[0]->output(), readMiddle->inputs()[0]);
    // The inner input lists the same pipeline as the head unit's output, although the pipeline's
    // own output is the exported outlet one level up.
    EXPECT_EQ(readMiddle->units()[0]->inputForKey("In")->pipelines(), into);
}

TEST_F(MacroFileTest, encodingDirectlyNeedsNumbersAndMissingFilesAnswerNothing) {
    auto macro = PXUnit::unit<PXUnitMacro>();
    platform::KeyedArchiver archiver;
    try {
        // The macro has never been written, so its objects have no archive numbers yet and
        // encoding must raise.
        archiver.archiveRootObject(macro.get());
        ADD_FAILURE() << "an unnumbered macro was encoded";
    } catch (const PXException& e) {
        EXPECT_EQ(e.name(), "UnitMacroException");
        EXPECT_EQ(e.reason(), "Do not call encodeWithCoder: directly. Use writeToFile: instead.");
    }
    // Writing the macro numbers it, and the numbers stay. That is why the same direct call that
    // raised above now gives data.
    ASSERT_TRUE(macro->writeToFile(path("m.macro")));
    platform::KeyedArchiver again;
    EXPECT_FALSE(again.archiveRootObject(macro.get()).empty());

    // A file that does not exist is no error: both ways of reading answer null and nothing is
    // raised. An existing but damaged file makes macroWithContentsOfFile() raise, as the test of
    // damaged files shows.
    EXPECT_EQ(PXUnitMacro::macroWithContentsOfFile(path("none.macro")), nullptr);
    EXPECT_EQ(PXUnitMacro::initWithContentsOfFile(path("none.macro")), nullptr);
    EXPECT_EQ(PXUnarchiveManager::sharedUnarchiveManager().count(), 0u);
    EXPECT_FALSE(macro->writeToFile(path("no-such-folder/m.macro")));
}

TEST_F(MacroFileTest, aMacroProcessReadsBackAsAMacroProcess) {
    auto macro = threeUnits(PXUnit::unit<PXUnitMacroProcess>());
    ASSERT_TRUE(macro->writeToFile(path("process.macro")));
    // The read goes through the base class, so the cast succeeds only if the class named in the
    // file decides what is made.
    auto read = std::dynamic_pointer_cast<PXUnitMacroProcess>(PXUnitMacro::macroWithContentsOfFile(path("process.macro")));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->unitProcessManager());
    // The process manager must be a new one. Sharing the original's would tie the two macros'
    // units together, and a count of 3 shows that the units were registered with the new one.
    EXPECT_NE(read->unitProcessManager(), std::static_pointer_cast<PXUnitMacroProcess>(macro)->unitProcessManager());
    EXPECT_EQ(read->unitProcessManager()->unitProcessCount(), 3u);
    EXPECT_TRUE(std::static_pointer_cast<PXUnitMacroProcess>(macro)->isEqualToUnitMacroProcess(*read));
}

namespace {

// Edits of a written archive, as a hostile or damaged file would hold it.
struct Archive {
    // A keyed archive is a flat table, `$objects`, whose entries refer to each other by Uid, an
    // index into that table; `$top` holds the Uid of the root. An edit therefore changes an entry
    // or a reference, and the rest of the file stays well formed.
    Value v;
    Value::Array& objects() { return v.at("$objects").mutableArray(); }
    std::string classOf(const Value& o) {
        // Table entries without a class reference, such as plain strings, numbers and the class
        // records themselves, give an empty name and so match no search.
        if (!o.isDictionary() || o["$class"].type() != Value::Type::Uid) return {};
        return objects()[o["$class"].toUid().value]["$classname"].toString();
    }
    // Index of the n-th object of a class.
    std::size_t find(const std::string& cls, int n = 0) {
        // `n` goes down only when the class matches, because && stops before it otherwise.
        // find("EchoUnit", 1) thus passes over the first echo unit and returns the index of the
        // second.
        for (std::size_t i = 0; i < objects().size(); ++i)
            if (classOf(objects()[i]) == cls && n-- == 0) return i;
        // The failure is recorded but does not end the test, so the caller goes on with index 0.
        ADD_FAILURE() << "no " << cls;
        return 0;
    }
    std::size_t root() { return v["$top"]["root"].toUid().value; }
    // Returns the new entry's index, which the caller wraps in a Uid to refer to it. Adding at the
    // end leaves the existing indices valid.
    std::size_t add(Value o) {
        objects().push_back(std::move(o));
        return objects().size() - 1;
    }
    // The first connection dictionary's entry `key` replaced by `value` (Null removes it).
    void setConnection(const std::string& key, Value value) {
        for (auto& o : objects()) {
            // The archive may hold other dictionaries, so one counts as a connection only if it
            // has the wanted key. The search goes on until such a dictionary turns up.
            if (classOf(o) != "NSDictionary") continue;
            const Value& keys = o["NS.keys"];
            for (std::size_t i = 0; i < keys.count(); ++i) {
                // Keys are references too: each Uid in `NS.keys` leads to a string in the table.
                // `NS.keys` and `NS.objects` run in parallel, so index i means the same entry in
                // both.
                if (objects()[keys[i].toUid().value].toString() != key) continue;
                auto& refs = o.at("NS.objects").mutableArray();
                auto& ks = o.at("NS.keys").mutableArray();
                // The entry has to go from both arrays at the same index, or every later key would
                // be paired with the wrong value.
                if (value.isNull()) {
                    refs.erase(refs.begin() + static_cast<long>(i));
                    ks.erase(ks.begin() + static_cast<long>(i));
                } else {
                    Value copy = value;
                    // The value becomes a new table entry and only this reference is turned to it.
                    // Overwriting the old entry in place could change other objects that refer to
                    // it.
                    refs[i] = platform::Uid{add(copy)};
                }
                // Only the first match is edited. Stopping here is also necessary because add()
                // may have moved the table that the outer loop is walking.
                return;
            }
        }
        ADD_FAILURE() << "no connection entry " << key;
    }
    // The list (NS.objects) of an object's array entry `key`.
    Value::Array& list(std::size_t object, const std::string& key) {
        // Two steps: the object's entry is a Uid, and the array object it leads to holds the
        // items. The items are Uids themselves, so callers put in references and not objects.
        return objects()[objects()[object][key].toUid().value].at("NS.objects").mutableArray();
    }
};

} // namespace

// Under ctest each test runs in a process of its own: this one reads a macro file (made by
// writeToFile: outer { nested { a -> b }, c }, nested's output feeding c) before any unit or
// pipeline was made, as a program opening a macro at start does. The pipelines' data type
// "NSNumber" must be known all the same.
TEST(MacroFileFreshProcessTest, aMacroFileReadsBeforeAnyUnitWasMade) {
    (void)EchoUnit::staticClass(); // registered, none made
    // The file is found beside this source file by its compile-time path, so the source tree must
    // be present when the test runs.
    const std::string file = (std::filesystem::path(__FILE__).parent_path() / "data/connected-nested.macro").string();
    std::string error;
    auto read = PXUnitMacro::initWithContentsOfFile(file, &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->units().size(), 2u);
    auto nested = std::dynamic_pointer_cast<PXUnitMacro>(read->units()[0]);
    ASSERT_TRUE(nested);
    auto out = nested->outputs().at(0)->pipelines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->output(), read->units()[1]->inputForKey("In"));
    EXPECT_EQ(nested->units().at(0)->outputForKey("Out")->pipelines().at(0)->output(),
              nested->units().at(1)->inputForKey("In"));
    // A macro with an open pipeline copies to null, so a copy here also shows that the connections
    // were closed at both ends.
    EXPECT_TRUE(read->copy());
}

// A macro file may hold a pipeline with no consuming end (the writer keeps it): read, such a
// macro copies to nothing at any depth, as in memory, and never raises.
TEST_F(MacroFileTest, aMacroWithAnOpenPipelineInsideANestedMacroReadsAndCopiesToNothing) {
    auto outer = PXUnit::unit<PXUnitMacro>(), nested = PXUnit::unit<PXUnitMacro>();
    auto a = PXUnit::unit<EchoUnit>(), b = PXUnit::unit<EchoUnit>();
    nested->addUnit(a);
    outer->addUnit(nested);
    outer->addUnit(b);
    auto open = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSNumber());
    // Only the input is set, so the pipeline hangs on a's output and leads nowhere. It sits one
    // level below `outer`, whose copy must fail all the same.
    open->setInput(a->outputForKey("Out"));
    EXPECT_EQ(outer->copy(), nullptr);
    ASSERT_TRUE(outer->writeToFile(path("open.macro")));

    auto read = PXUnitMacro::macroWithContentsOfFile(path("open.macro"));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->units().size(), 2u);
    auto readNested = std::dynamic_pointer_cast<PXUnitMacro>(read->units()[0]);
    ASSERT_TRUE(readNested);
    ASSERT_EQ(readNested->units().at(0)->outputForKey("Out")->pipelines().size(), 1u);
    EXPECT_EQ(readNested->units()[0]->outputForKey("Out")->pipelines()[0]->output(), nullptr);
    EXPECT_EQ(readNested->copy(), nullptr);
    EXPECT_EQ(read->copy(), nullptr);

    // Closed, the same macro copies.
    open->setInput(nullptr);
    ASSERT_TRUE(outer->writeToFile(path("closed.macro")));
    auto closed = PXUnitMacro::macroWithContentsOfFile(path("closed.macro"));
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->copy());
}

TEST_F(MacroFileTest, damagedAndHostileFilesAreRefusedWithAClearMessage) {
    auto good = threeUnits();
    ASSERT_TRUE(good->writeToFile(path("good.macro")));
    auto r = platform::readPlistFile(path("good.macro"));
    ASSERT_TRUE(r.ok());
    // Each edited case starts from a copy of this value, so the edits do not add up. The end of
    // the test writes it out once more and relies on it being unchanged.
    const Value original = r.value;

    // A case has either `edit`, which alters a copy of the good archive, or `raw`, which supplies
    // the whole file. `message` is only a part of the expected reason, and `raw` has a default so
    // that edited cases can leave it out.
    struct Case {
        const char* name;
        std::function<void(Archive&)> edit; // empty: the file is written by `raw`
        const char* message;
        std::function<platform::Bytes()> raw = {};
    };
    auto bytes = [](std::string s) { return platform::Bytes(s.begin(), s.end()); };
    // The edits are measured against the good archive's three units: valid unit indices are 0 to
    // 2, so 7 is out of range. Removing `outputOutletIndex` alone leaves half an end, which is
    // refused, while a pipeline with no consuming end at all is readable.
    std::vector<Case> cases = {
        {"not a property list", {}, "not a readable macro file", [&] { return bytes("certainly not an archive"); }},
        {"a property list but no keyed archive", {}, "not a readable macro file",
         [] { return platform::plistToData(Value{{"units", 1}}, platform::PlistFormat::Binary); }},
        {"root object is a plain unit", {}, "not a macro",
         [] {
             // Unlike a macro, a plain unit can be archived directly without being numbered first.
             // The archive is well formed, and only its root has the wrong class.
             auto u = PXUnit::unit<EchoUnit>();
             platform::KeyedArchiver a;
             return a.archiveRootObject(u.get());
         }},
        // Property lists libplist cannot read safely: it aborts on the first, and the second
        // expands to 2^41 objects.
        {"a key holding U+0000", {}, "a dictionary key holds a NUL character",
         [&] {
             Archive a{original};
             // The key goes in as an ordinary one and is changed only in the finished bytes, so
             // that writing the property list never meets a NUL. The check on plantNulKey() makes
             // sure the case really contains one.
             a.objects()[a.root()].set(hostile::kNulKeyCarrier, 1);
             platform::Bytes b = platform::plistToData(a.v, platform::PlistFormat::Binary);
             EXPECT_TRUE(hostile::plantNulKey(b));
             return b;
         }},
        {"shared references expanding without bound", {}, "shared references expand it",
         [] { return hostile::fixture("expansion-bomb.bplist"); }},
        {"unit index out of range", [](Archive& a) { a.setConnection("unitIdOnInput", 7); }, "unitIdOnInput 7 of 3"},
        {"negative outlet index", [](Archive& a) { a.setConnection("outputOutletIndex", -1); }, "outputOutletIndex -1"},
        {"index that is not a number", [](Archive& a) { a.setConnection("inputOutletIndex", "first"); }, "has no number"},
        {"half a consuming end", [](Archive& a) { a.setConnection("outputOutletIndex", Value()); }, "half of its consuming end"},
        {"pipeline entry naming a unit",
         [](Archive& a) { a.setConnection("pipeline", platform::Uid{a.find("EchoUnit")}); }, "not a pipeline"},
        {"macro listing itself",
         [](Archive& a) { a.list(a.root(), "units").push_back(platform::Uid{a.root()}); }, "lists itself"},
        {"unit listed twice",
         [](Archive& a) { a.list(a.root(), "units").push_back(a.list(a.root(), "units")[0]); }, "more than one macro"},
        {"unit of an unknown class",
         [](Archive& a) {
             // This edits the class record, not the unit, so every object that refers to the
             // record changes class. `$classes` is replaced along with the name, or the record
             // would still list the known classes the unit derives from.
             auto& cls = a.objects()[a.objects()[a.find("EchoUnit")]["$class"].toUid().value];
             cls.set("$classname", "NoSuchUnit");
             cls.set("$classes", Value::array({"NoSuchUnit", "NSObject"}));
         },
         "does not know"},
        {"exported outlet standing for itself",
         [](Archive& a) {
             // An exported outlet names its inner outlet by archive number and not by Uid. Giving
             // it its own number makes it refer to itself.
             auto& e = a.objects()[a.find("PXOutletExported")];
             e.set("internalOutletArchiveUUID", e["archiveUUID"]);
         },
         "Bad input connection"},
        {"outlet listed by two units",
         [](Archive& a) { a.list(a.find("EchoUnit", 1), "inputs")[0] = a.list(a.find("EchoUnit"), "inputs")[0]; },
         "shared with another unit"},
        {"macro showing an inner outlet as its own",
         [](Archive& a) { a.list(a.root(), "inputs")[0] = a.list(a.find("EchoUnit"), "inputs")[0]; },
         "not an exported outlet"},
    };
    auto& registry = PXUnarchiveManager::sharedUnarchiveManager();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the same file, so a case must write its own before reading.
        std::string file = path("bad.macro");
        if (c.edit) {
            Archive a{original};
            c.edit(a);
            ASSERT_TRUE(platform::writePlistFile(a.v, file, platform::PlistFormat::Binary));
        } else {
            ASSERT_TRUE(platform::writeFileAtomically(file, c.raw()));
        }
        platform::LogCapture log;
        try {
            PXUnitMacro::macroWithContentsOfFile(file);
            // Reached only if the read did not raise, which means that the bad file was accepted.
            ADD_FAILURE() << "read";
        } catch (const PXException& e) {
            EXPECT_EQ(e.name(), "UnitMacroException");
            EXPECT_NE(e.reason().find(c.message), std::string::npos) << e.reason();
            // The reason must name the file as well as the fault, so that a user can tell which
            // macro was refused.
            EXPECT_NE(e.reason().find(file), std::string::npos) << e.reason();
        }
        // A refused read stops partway, after objects may already have been registered. They must
        // be gone again, or their numbers could be mistaken for those of the next file.
        EXPECT_EQ(registry.count(), 0u);
        std::string error;
        // The same file goes through the second way of reading, which must not raise: it answers
        // null and hands the message over in `error`.
        EXPECT_EQ(PXUnitMacro::initWithContentsOfFile(file, &error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(registry.count(), 0u);
    }

    // The untouched archive, written back through the same path, still reads.
    ASSERT_TRUE(platform::writePlistFile(original, path("copy.macro"), platform::PlistFormat::Binary));
    EXPECT_TRUE(PXUnitMacro::macroWithContentsOfFile(path("copy.macro")));
}

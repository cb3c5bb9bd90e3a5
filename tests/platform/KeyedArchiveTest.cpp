/*
 * Round-trips object graphs and plain values through the keyed archiver and unarchiver, pins the
 * stored layout, and feeds the reader broken archives. A small graph type writes itself with one
 * method and reads itself back with another, so the keys and types used in the two must match.
 * Reading goes through a resolver callback that turns a stored class name into an empty object and
 * logs the class chain it was given in a shared list. Tests that look inside an archive parse its
 * bytes into a plain value first, then follow its index references by hand or edit them.
 */
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "HostilePlists.h"
#include "ValuePrinter.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using platform::Bytes;
using platform::Coding;
using platform::Date;
using platform::KeyedArchiveError;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::Uid;
using platform::Value;

namespace {

// A small graph object, as units, outlets and pipelines are: scalars, plain values, a list of
// children and one reference that may point anywhere (back up, or to itself).
struct Node : Coding {
    std::string name;
    std::uint64_t number = 0;
    float weight = 0;
    double precise = 0;
    bool flag = false;
    Value settings;
    std::vector<std::shared_ptr<Node>> children;
    std::shared_ptr<Node> peer;
    // A dictionary that mixes an object and numbers, as a macro's connection list does.
    std::shared_ptr<Node> linked;
    int linkedIndex = 0;

    std::string archiveClassName() const override { return "TestNode"; }
    // Runs from the object's own class to its base. "TestBase" is no C++ type here, which shows
    // that the chain is stored and handed to the resolver just as given.
    std::vector<std::string> archiveClassChain() const override { return {"TestNode", "TestBase", "NSObject"}; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        // The cast keeps the bit pattern, so 0xFFFFFFFFFFFFFFF0 is written as -16 and the opposite
        // cast in initWithCoder restores it.
        c.encodeInt64(static_cast<std::int64_t>(number), "archiveUUID");
        c.encodeString(name, "name");
        c.encodeFloat(weight, "weight");
        c.encodeDouble(precise, "precise");
        c.encodeBool(flag, "flag");
        c.encodeValue(settings, "settings");
        // Raw pointers only lend the children to the archiver. A child listed twice appears here
        // twice, and the archiver has to recognise the repeated address.
        std::vector<const Coding*> kids;
        for (const auto& k : children) kids.push_back(k.get());
        c.encodeObjects(kids, "children");
        c.encodeObject(peer, "peer");
        // The reference sits inside an ordinary array and dictionary, not under a key of its own,
        // so it has to be made with referenceForObject. Without a linked node the key is not
        // written at all, which initWithCoder sees as an empty value.
        if (linked)
            c.encodeValue(Value::array({Value{{"node", c.referenceForObject(linked.get())}, {"index", linkedIndex}}}),
                          "links");
        c.encodeString("escaped", "$class"); // a key of the object's own that looks like a marker
    }
    // Runs on a node the resolver has just made, and may be entered for one node while another is
    // still being filled.
    void initWithCoder(KeyedUnarchiver& c) override {
        number = static_cast<std::uint64_t>(c.decodeInt64("archiveUUID"));
        name = c.decodeString("name");
        weight = c.decodeFloat("weight");
        precise = c.decodeDouble("precise");
        flag = c.decodeBool("flag");
        settings = c.decodeValue("settings");
        for (auto& k : c.decodeObjects("children")) children.push_back(std::dynamic_pointer_cast<Node>(k));
        // With a cycle such as root, a, root, the peer can be a node whose own initWithCoder has
        // not finished. Keep the pointer only; its fields may not be set yet.
        peer = std::dynamic_pointer_cast<Node>(c.decodeObject("peer"));
        const Value links = c.decodeValue("links");
        if (links.count()) {
            // Undoes referenceForObject: the plain dictionary gives back a Uid, which must lead to
            // the same instance as other references to that node.
            linked = std::dynamic_pointer_cast<Node>(c.decodeObjectForReference(links[0]["node"].toUid()));
            linkedIndex = static_cast<int>(links[0]["index"].toInt());
        }
        // Has to give the string the node wrote, not the class reference that the archive keeps
        // under its own "$class" marker.
        escapedKey = c.decodeString("$class");
    }
    // Filled only by reading; encodeWithCoder writes a fixed string instead of this field.
    std::string escapedKey;
};

// Gets one entry per call of resolve, from whichever test is decoding, so clear it before counting
// calls.
std::vector<std::vector<std::string>> resolvedChains;

// Answers nullptr for a name other than "TestNode".
std::shared_ptr<Coding> resolve(const std::string& name, const std::vector<std::string>& chain) {
    resolvedChains.push_back(chain);
    return name == "TestNode" ? std::make_shared<Node>() : nullptr;
}

// Breaks the test graph's cycles so that it is freed.
void release(const std::shared_ptr<Node>& n) {
    if (!n) return;
    // The peer is taken out before the recursion, so coming back to this node through a peer cycle
    // finds no peer to follow.
    auto peer = std::move(n->peer);
    n->peer.reset();
    if (peer && peer != n) release(peer);
    for (auto& k : n->children) release(k);
    n->children.clear();
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a parse
// failure the caller therefore goes on with whatever value the result holds.
Value archiveAsValue(const Bytes& bytes) {
    auto r = platform::plistFromData(bytes);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value;
}

// Mixes the kinds that are easy to lose on the way: a negative number, a nested dictionary, a
// date, raw bytes, an integer above INT64_MAX, non-ASCII text and an empty dictionary.
Value plainSample() {
    return Value{{"Rotation", 0.5f},
                 {"offsets", Value::array({-3, 4, Value{{"x", 1.25}}})},
                 {"stamp", Date{12345.5}},
                 {"profile", Bytes{0, 1, 2, 255}},
                 {"big", std::numeric_limits<std::uint64_t>::max()},
                 {"name", "Grüße"},
                 {"empty", Value::dictionary()}};
}

} // namespace

TEST(KeyedArchiveTest, GraphWithSharedAndCyclicReferencesRoundTrips) {
    auto root = std::make_shared<Node>();
    auto a = std::make_shared<Node>();
    auto b = std::make_shared<Node>();
    root->name = "root";
    root->number = 0xFFFFFFFFFFFFFFF0ull; // an unsigned archive number above INT64_MAX
    root->weight = 0.1f;
    root->precise = 1.0 / 3;
    root->flag = true;
    root->settings = plainSample();
    root->children = {a, b, a}; // a shared twice
    a->name = "a — ünïcode";
    a->number = 2;
    a->peer = root; // a cycle back to the root
    b->name = "b";
    b->number = 3;
    b->peer = b; // a cycle onto itself
    b->linked = a;
    b->linkedIndex = 7;

    KeyedArchiver archiver;
    const Bytes bytes = archiver.archiveRootObject(root.get());
    // Must follow the archiving, since it empties the links that were to be stored. Everything
    // below works from the bytes alone.
    release(root);

    // Each object is stored once.
    int nodes = 0;
    const Value archive = archiveAsValue(bytes);
    for (const Value& o : archive["$objects"].asArray())
        if (o.isDictionary() && o.contains("archiveUUID")) ++nodes;
    // Seven references lead to these three nodes: root from "$top" and a's peer, a from two child
    // slots and b's link, b from one child slot and its own peer.
    EXPECT_EQ(nodes, 3);

    resolvedChains.clear();
    KeyedUnarchiver unarchiver(bytes, resolve);
    auto back = std::dynamic_pointer_cast<Node>(unarchiver.decodeRootObject());
    ASSERT_TRUE(back);
    // The resolver runs once per stored object, not once per reference. A higher count would mean
    // that a shared node had been built twice.
    EXPECT_EQ(resolvedChains.size(), 3u);
    EXPECT_EQ(resolvedChains.front(), (std::vector<std::string>{"TestNode", "TestBase", "NSObject"}));

    EXPECT_EQ(back->name, "root");
    EXPECT_EQ(back->number, 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(back->weight, 0.1f);
    EXPECT_EQ(back->precise, 1.0 / 3);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->settings, plainSample());
    EXPECT_EQ(back->settings["big"].toUInt(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(back->settings["stamp"].type(), Value::Type::Date);
    EXPECT_EQ(back->escapedKey, "escaped");

    ASSERT_EQ(back->children.size(), 3u);
    auto a2 = back->children[0], b2 = back->children[1];
    // Stops the test here, because the checks below dereference both pointers.
    ASSERT_TRUE(a2 && b2);
    EXPECT_EQ(back->children[2], a2); // shared identity kept
    EXPECT_EQ(a2->name, "a — ünïcode");
    EXPECT_EQ(a2->peer, back);       // the cycle closes on the very same object
    EXPECT_EQ(b2->peer, b2);
    EXPECT_EQ(b2->linked, a2);       // a reference inside a plain dictionary
    EXPECT_EQ(b2->linkedIndex, 7);
    EXPECT_EQ(a2->number, 2u);
    release(back);
}

TEST(KeyedArchiveTest, ArchiveHasTheStandardLayout) {
    // Does not override archiveClassChain, so the "Leaf", "NSObject" chain expected below is the
    // one the base class supplies.
    struct Leaf : Coding {
        std::string archiveClassName() const override { return "Leaf"; }
        void encodeWithCoder(KeyedArchiver& c) const override {
            c.encodeValue(Value::array({1, "x"}), "list");
            c.encodeValue(Value{{"k", 2}}, "dict");
            c.encodeValue(Date{5.5}, "date");
            c.encodeValue(Bytes{9}, "data");
            c.encodeObject(nullptr, "nothing");
            c.encodeInt64(-9, "count");
        }
        void initWithCoder(KeyedUnarchiver&) override {}
    } leaf;
    KeyedArchiver archiver;
    const Value a = archiveAsValue(archiver.archiveRootObject(&leaf));
    EXPECT_EQ(a["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(a["$version"].toInt(), 100000);
    const Value& objects = a["$objects"];
    EXPECT_EQ(objects[0], Value("$null"));
    // "$top" holds no object itself, only a Uid whose value is an index into "$objects".
    const Value& entry = objects[a["$top"]["root"].toUid().value];
    auto at = [&](const Value& uid) -> const Value& { return objects[uid.toUid().value]; };
    EXPECT_EQ(at(entry["$class"]), (Value{{"$classes", Value::array({"Leaf", "NSObject"})}, {"$classname", "Leaf"}}));
    EXPECT_EQ(entry["count"], Value(-9)); // scalars inline
    // A null object is still written, as a reference to entry 0, the "$null" string checked above.
    EXPECT_EQ(entry["nothing"].toUid().value, 0u);

    const Value& list = at(entry["list"]);
    EXPECT_EQ(at(list["$class"])["$classname"], Value("NSArray"));
    // Inside a container even a number is an entry of its own reached by a Uid, unlike "count",
    // which is stored in place.
    EXPECT_EQ(at(list["NS.objects"][0]), Value(1));
    EXPECT_EQ(at(list["NS.objects"][1]), Value("x"));
    const Value& dict = at(entry["dict"]);
    EXPECT_EQ(at(dict["$class"])["$classname"], Value("NSDictionary"));
    // Keys and values are parallel lists: position 0 of "NS.keys" belongs to position 0 of
    // "NS.objects", here "k" with 2.
    EXPECT_EQ(at(dict["NS.keys"][0]), Value("k"));
    EXPECT_EQ(at(dict["NS.objects"][0]), Value(2));
    const Value& date = at(entry["date"]);
    EXPECT_EQ(at(date["$class"])["$classname"], Value("NSDate"));
    EXPECT_EQ(date["NS.time"], Value(5.5));
    // Bytes are the entry itself, with no wrapping dictionary or "$class" as arrays, dictionaries
    // and dates have.
    EXPECT_EQ(at(entry["data"]), Value(Bytes{9}));

    // Reading: absent keys answer fallbacks, unknown classes answer nullptr, plain values decode.
    KeyedUnarchiver u(a, [](const std::string&, const std::vector<std::string>&) { return nullptr; });
    EXPECT_EQ(u.decodeRootObject(), nullptr);
    KeyedArchiver plain;
    // No resolver is needed, since plain containers are rebuilt without asking for a class.
    KeyedUnarchiver p(plain.archiveRootValue(plainSample()), nullptr);
    EXPECT_EQ(p.decodeRootValue(), plainSample());
    EXPECT_FALSE(p.containsValueForKey("missing"));
    EXPECT_EQ(p.decodeInt64("missing"), 0);
    EXPECT_EQ(p.decodeString("missing"), "");
    // Outside an object's own decoding, keys are looked up in "$top". Its "root" is a plain
    // dictionary here, so it yields no object, yet its class name can still be read.
    EXPECT_EQ(p.decodeObject("root"), nullptr);
    EXPECT_EQ(p.classNameForKey("root"), "NSDictionary");
}

TEST(KeyedArchiveTest, DamagedArchivesFailCleanly) {
    auto root = std::make_shared<Node>();
    // One child keeps this list at a single element, so the search for a two-element array below
    // finds the one in settings.
    root->children = {std::make_shared<Node>()};
    root->settings = Value{{"list", Value::array({1, 2})}};
    KeyedArchiver archiver;
    const Value good = archiveAsValue(archiver.archiveRootObject(root.get()));

    auto find = [&](const Value& archive, const std::function<bool(const Value&)>& pred) {
        const auto& objects = archive["$objects"].asArray();
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (pred(objects[i])) return i;
        // Index 0 is returned only so that the lambda can finish; the test has already been marked
        // as failed.
        ADD_FAILURE() << "no such object";
        return std::size_t(0);
    };
    auto classIs = [&](const std::string& name) {
        // The name is captured by copy because the returned predicate outlives this call.
        return [&, name](const Value& o) {
            const Value& c = good["$objects"][o["$class"].toUid().value];
            return o.contains("$class") && c["$classname"].toString() == name;
        };
    };
    const std::size_t nodeIndex = find(good, [](const Value& o) { return o.contains("archiveUUID"); });
    const std::size_t arrayIndex = find(good, [&](const Value& o) {
        return classIs("NSArray")(o) && o["NS.objects"].count() == 2 && !good["$objects"][o["NS.objects"][0].toUid().value].isDictionary();
    });

    // The explicit reference return type matters: with a deduced type the lambda would return a
    // copy and the edits would be lost.
    auto objectsOf = [](Value& archive) -> Value::Array& { return archive.at("$objects").mutableArray(); };
    using Edit = std::function<void(Value&)>;
    // Each edit breaks one rule of the layout. The first root index equals the entry count, so it
    // is just one past the end, while the self-holding array has only valid indices and would
    // recurse forever if followed blindly.
    const std::pair<const char*, Edit> edits[] = {
        {"root out of range", [&](Value& a) { a.at("$top").set("root", Uid{objectsOf(a).size()}); }},
        {"object without $class", [&](Value& a) { objectsOf(a)[nodeIndex].remove("$class"); }},
        {"$class out of range", [&](Value& a) { objectsOf(a)[nodeIndex].set("$class", Uid{99999}); }},
        {"class entry without name",
         [&](Value& a) { objectsOf(a)[objectsOf(a)[nodeIndex]["$class"].toUid().value] = Value{{"x", 1}}; }},
        {"child reference out of range", [&](Value& a) { objectsOf(a)[nodeIndex].set("peer", Uid{1u << 30}); }},
        {"array holding itself",
         [&](Value& a) { objectsOf(a)[arrayIndex].set("NS.objects", Value::array({Uid{arrayIndex}})); }},
        {"array holding a non-reference",
         [&](Value& a) { objectsOf(a)[arrayIndex].set("NS.objects", Value::array({5})); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        // A fresh copy for each edit, so that the damage never adds up and "good" stays usable for
        // the lookups.
        Value bad = good;
        edit(bad);
        // Built outside EXPECT_THROW on purpose: these archives are accepted at first, and the
        // error has to come from decoding.
        KeyedUnarchiver u(bad, resolve);
        EXPECT_THROW(u.decodeRootObject(), KeyedArchiveError);
    }

    // Plain containers nested far too deep: each array holds the next.
    Value deep = good;
    Value::Array& objects = objectsOf(deep);
    // Taken by value, because the push_back calls below may move the entries.
    const Uid arrayClass = objects[arrayIndex]["$class"].toUid();
    const std::size_t first = objects.size();
    for (std::size_t i = 0; i < 100000; ++i)
        objects.push_back(Value{{"$class", arrayClass}, {"NS.objects", Value::array({Uid{first + i + 1}})}});
    // Ends the chain: the last array, at first + 99999, points to first + 100000, which is this
    // number. All indices are valid, so depth is the only thing left to object to.
    objects.push_back(Value(1));
    deep.at("$top").set("root", Uid{first});
    EXPECT_THROW(KeyedUnarchiver(deep, resolve).decodeRootValue(), KeyedArchiveError);

    // Plain containers shared: each array holds the next twice. Decoded they share their parts,
    // so 40 levels would be 2^41 values once walked; 10 levels read.
    for (const int levels : {10, 40}) {
        Value shared = good;
        Value::Array& list = objectsOf(shared);
        const std::size_t head = list.size();
        for (int i = 0; i < levels; ++i) {
            const Uid next{head + static_cast<std::size_t>(i) + 1};
            list.push_back(Value{{"$class", arrayClass}, {"NS.objects", Value::array({next, next})}});
        }
        // The leaf at head + levels, which both references of the last array name. With 10 levels
        // a full walk meets 2^11 - 1 = 2047 values, although only 11 entries were added.
        list.push_back(Value(1));
        shared.at("$top").set("root", Uid{head});
        if (levels == 10) {
            // Three steps down by mixed positions is still an array of two, so both references of
            // a level were followed.
            EXPECT_EQ(KeyedUnarchiver(shared, resolve).decodeRootValue()[1][0][1].count(), 2u);
            continue;
        }
        try {
            KeyedUnarchiver(shared, resolve).decodeRootValue();
            ADD_FAILURE() << "read";
        } catch (const KeyedArchiveError& e) {
            // The text is checked, not just the type, so that an error raised for some other
            // reason does not pass for the limit on shared values.
            EXPECT_NE(std::string(e.what()).find("values through shared references"), std::string::npos) << e.what();
        }
    }

    // Binary lists libplist cannot read safely: a key holding U+0000 inside an archive, and shared
    // references expanding without bound.
    archiver.encodeInt64(1, hostile::kNulKeyCarrier); // a key of "$top"
    Bytes nulKey = archiver.archiveRootObject(root.get());
    // Stops if the key could not be planted, as the loop below would then be reading an archive
    // without the damage it expects.
    ASSERT_TRUE(hostile::plantNulKey(nulKey));
    for (const auto& [bytes, message] : {std::pair{nulKey, "a dictionary key holds a NUL"},
                                         std::pair{hostile::fixture("expansion-bomb.bplist"), "shared references"}}) {
        try {
            // Construction and decoding share the try block, so the error may come from either
            // step.
            KeyedUnarchiver(bytes, resolve).decodeRootObject();
            ADD_FAILURE() << "read";
        } catch (const KeyedArchiveError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }

    // Not keyed archives at all.
    const std::vector<Bytes> notArchives = {{}, Bytes{'j', 'u', 'n', 'k'},
                                            platform::plistToData(Value{{"$objects", Value::array({"$null"})}},
                                                                  platform::PlistFormat::Binary)};
    // Here the constructor itself must throw. The inputs are no bytes, bytes that are no property
    // list, and a valid property list that has "$objects" but none of the other archive keys.
    for (const Bytes& b : notArchives) EXPECT_THROW((void)KeyedUnarchiver(b, resolve), KeyedArchiveError);
    Value noObjects = good;
    // The other keys stay intact, so the wrong type of "$objects" is the sole reason to refuse
    // this one.
    noObjects.set("$objects", "none");
    EXPECT_THROW((void)KeyedUnarchiver(noObjects, resolve), KeyedArchiveError);
    release(root);
}

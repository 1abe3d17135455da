// The host's preset browser: Halvane.clap's preset-discovery provider indexed as a host indexes
// it, and presets loaded through the preset-load extension.

#include "ClapTestSupport.h"
#include "presets/PresetLibrary.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#ifndef _WIN32
 #include <sys/stat.h>
#endif

using namespace halvane::clap;

namespace
{
/** What a host's indexer keeps of a provider's declarations and metadata. */
struct Indexer
{
    // One entry per begin_preset call. The strings are copies, since the pointers a provider
    // passes need not outlive the callback, and a field the provider never sends keeps its
    // default.
    struct Preset
    {
        std::string name, loadKey, soundpack, creator, description;
        std::vector<std::string> pluginIds, features;
        std::map<std::string, std::string> extra;
        uint32_t flags = 0;
    };

    // Fills two C callback tables with captureless lambdas, which convert to plain function
    // pointers and find their object again through indexer_data or receiver_data. Both hold this,
    // so an Indexer must stay where it was built: a copy's tables would still write into the
    // original.
    Indexer()
    {
        indexer.clap_version = clapVersion;
        indexer.name = "Test indexer";
        indexer.indexer_data = this;
        indexer.declare_filetype = [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_filetype_t* f)
        {
            self (i)->extensions.emplace_back (f->file_extension);
            return true;
        };
        indexer.declare_location = [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l)
        {
            // Refused before anything is recorded, so locations holds just what was accepted and
            // its size can be asserted.
            if (l->kind == self (i)->refusedLocationKind)
                return false;
            // The location inside the plug-in has no path and may come as null, which a
            // std::string cannot be built from; it is stored as empty text.
            self (i)->locations.push_back ({ l->kind, l->location != nullptr ? l->location : "", l->flags });
            return true;
        };
        indexer.declare_soundpack = [] (const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_soundpack_t* s)
        {
            if (self (i)->refusedSoundpack == s->id)
                return false;
            // Keyed by id, not by display name: for the user's bank the two differ ("User Strings"
            // and "Strings"). A second declaration of the same id overwrites the first.
            self (i)->soundpacks[s->id] = s->name;
            self (i)->soundpackFlags[s->id] = s->flags;
            return true;
        };

        receiver.receiver_data = this;
        // Keeps the text and drops the system error code. The tests count these entries, so a
        // provider that reports one failure twice is noticed.
        receiver.on_error = [] (const clap_preset_discovery_metadata_receiver_t* r, int32_t, const char* message) { from (r)->errors.emplace_back (message); };
        receiver.begin_preset = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key)
        {
            // Opens the entry that the callbacks below fill through presets.back(). A provider
            // therefore has to call this before any of them, and what it sends afterwards belongs
            // to this preset until the next begin_preset.
            from (r)->presets.push_back ({});
            from (r)->presets.back().name = name != nullptr ? name : "";
            from (r)->presets.back().loadKey = key != nullptr ? key : "";
            return true;
        };
        receiver.add_plugin_id = [] (const clap_preset_discovery_metadata_receiver_t* r, const clap_universal_plugin_id_t* id)
        {
            // Joined as "abi:id", so abi "clap" with id "com.quillfen.halvane" is stored as
            // "clap:com.quillfen.halvane" and one comparison covers both parts.
            from (r)->presets.back().pluginIds.push_back (std::string (id->abi) + ":" + id->id);
        };
        receiver.set_soundpack_id = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* id) { from (r)->presets.back().soundpack = id; };
        receiver.set_flags = [] (const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) { from (r)->presets.back().flags = flags; };
        // A second creator replaces the first, whereas features and plug-in ids accumulate in the
        // order they were sent.
        receiver.add_creator = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* c) { from (r)->presets.back().creator = c; };
        receiver.set_description = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* d) { from (r)->presets.back().description = d; };
        // Ignores the times, but the pointer is set so that a provider can call it.
        receiver.set_timestamps = [] (const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {};
        receiver.add_feature = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* f) { from (r)->presets.back().features.emplace_back (f); };
        receiver.add_extra_info = [] (const clap_preset_discovery_metadata_receiver_t* r, const char* k, const char* v) { from (r)->presets.back().extra[k] = v; };
    }

    // self and from undo the void pointers set in the constructor, one for each table, and are
    // static because the callbacks have no object of their own.
    static Indexer* self (const clap_preset_discovery_indexer_t* i) { return static_cast<Indexer*> (i->indexer_data); }
    static Indexer* from (const clap_preset_discovery_metadata_receiver_t* r) { return static_cast<Indexer*> (r->receiver_data); }

    struct Location { uint32_t kind; std::string path; uint32_t flags; };

    clap_preset_discovery_indexer_t indexer {};
    clap_preset_discovery_metadata_receiver_t receiver {};
    std::vector<std::string> extensions, errors;
    std::vector<Location> locations;
    std::map<std::string, std::string> soundpacks;
    std::map<std::string, uint32_t> soundpackFlags;
    std::vector<Preset> presets;

    /** What this indexer refuses: a kind of location (none by default) and a sound pack's id. */
    uint32_t refusedLocationKind = ~0u;
    std::string refusedSoundpack;

    // Returns the first match in order of arrival, or null. The pointer goes into the presets
    // vector, so another begin_preset or a clear() makes it invalid: finish with it before asking
    // the provider for more.
    const Preset* find (const std::string& name) const
    {
        for (const auto& p : presets)
            if (p.name == name)
                return &p;
        return nullptr;
    }
};

/** A provider of the module, created and initialised. */
struct ProviderFixture
{
    // The provider keeps working with the indexer's callback table, so the Indexer has to outlive
    // this fixture. Declaring it first does that, as locals are destroyed in reverse order.
    // Refusals must be set on it before this constructor runs, because the tests read the
    // declarations as soon as it returns.
    explicit ProviderFixture (const Module& module, Indexer& indexer)
    {
        const auto* factory = static_cast<const clap_preset_discovery_factory_t*> (
            module.getEntry()->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID));
        // The tests count on exactly one provider. Otherwise provider stays null and initialised
        // false, which is why each test asserts initialised before it touches provider.
        if (factory == nullptr || factory->count (factory) != 1)
            return;
        provider = factory->create (factory, &indexer.indexer, factory->get_descriptor (factory, 0)->id);
        // A provider whose init fails is kept, so that the destructor still destroys it.
        initialised = provider != nullptr && provider->init (provider);
    }

    ~ProviderFixture()
    {
        if (provider != nullptr)
            provider->destroy (provider);
    }

    const clap_preset_discovery_provider_t* provider = nullptr;
    bool initialised = false;
};

/** A preset document with these attributes on the root: a factory preset's text, changed. */
std::string presetText (const std::string& rootAttributes)
{
    // The attributes are pasted in as they are, so the caller has to supply valid, escaped XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zel curprogram=\"0\" version=\"3.0\" " + rootAttributes
         + "><programs><program effectreverbsize=\"0.25\" programname=\"x\"/></programs></zel>\n";
}

/** Every file and folder below a folder, with each file's size and modification time. */
std::set<std::string> everythingBelow (const juce::File& folder)
{
    // Each entry is one string of path, size and time, so a new, removed, resized or rewritten
    // file makes two snapshots unequal. Being a set, the order in which the folder is walked does
    // not matter.
    std::set<std::string> found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        found.insert (entry.getFile().getFullPathName().toStdString() + " " + std::to_string (entry.getFileSize())
                      + " " + std::to_string (entry.getModificationTime().toMilliseconds()));
    return found;
}

/** The value the file's program holds for a parameter. */
double storedValue (const juce::File& file, const char* id)
{
    // The document owns the elements, so it has to live until the attribute is read. A file that
    // does not parse and a program without the attribute both give -1.0.
    const auto document = juce::XmlDocument::parse (file);
    const auto* program = document != nullptr ? document->getChildByName ("programs")->getChildByName ("program") : nullptr;
    return program != nullptr ? program->getDoubleAttribute (id, -1.0) : -1.0;
}
} // namespace

class ClapPresetTest : public ClapTest
{
protected:
    // Just the path; the folder need not exist yet, as in a fresh home.
    juce::File presets() const { return temp.defaultPresetsFolder(); }

    /** Every preset file of the declared folder location, as a host crawls it. */
    void crawl (Indexer& indexer, const clap_preset_discovery_provider_t* provider)
    {
        // Walks the locations recorded by declare_location, so the provider must be initialised
        // first. A folder the indexer refused is not in the list and is not crawled.
        for (const auto& location : indexer.locations)
        {
            // The existence check comes before the iterator because recursive_directory_iterator
            // throws on a missing folder, which is the normal state of a fresh home.
            if (location.kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || ! std::filesystem::exists (location.path))
                continue;
            for (const auto& file : std::filesystem::recursive_directory_iterator (location.path))
            {
                // Passes over favorite.txt and folders that happen to carry the extension.
                if (file.path().extension() != ".halvane" || ! file.is_regular_file())
                    continue;
                // A named variable, so the bytes live through the call. u8string() gives char8_t
                // text from C++20 on, hence the cast to the const char* the interface takes.
                const auto utf8 = file.path().u8string();   // CLAP's paths are UTF-8 everywhere
                // Each file found is expected to be a valid preset, so a test that plants broken
                // files calls get_metadata itself instead of crawling.
                EXPECT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                     reinterpret_cast<const char*> (utf8.c_str()), &indexer.receiver))
                    << file.path();
            }
        }
    }
};

TEST_F (ClapPresetTest, TheHostIndexesTheFolderAndTheFactoryPresetsWithTheirMetadata)
{
    const auto* entry = module().getEntry();
    // A host may ask by either id, and both have to lead to the very same factory object.
    EXPECT_EQ (entry->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID), entry->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));

    // A fresh home indexed before the plug-in ever ran: indexing only reads. Nothing is written
    // (no preset, folder or settings), and every factory preset is listed from inside the
    // plug-in, by its path as load key.
    {
        // Taken before the provider exists, so its creation and init are covered as well as the
        // indexing.
        const auto before = everythingBelow (temp.home());
        Indexer first;
        ProviderFixture fixture (module(), first);
        ASSERT_TRUE (fixture.initialised);
        crawl (first, fixture.provider);
        EXPECT_TRUE (first.presets.empty()) << "no folder, no file";
        // One call with a null location lists many presets, each opened by its own begin_preset,
        // unlike a file location, where each file takes a call of its own.
        EXPECT_TRUE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &first.receiver));
        EXPECT_EQ (first.presets.size(), 31u);
        const auto* kickBoom = first.find ("Kick Boom");
        ASSERT_NE (kickBoom, nullptr);
        EXPECT_EQ (kickBoom->loadKey, "ZEL/FX/Kick Boom.halvane");
        EXPECT_EQ (everythingBelow (temp.home()), before) << "an indexer writes nothing";
    }

    // The plug-in's first use installs the library.
    {
        Host host;
        make (host);
    }
    // Asserted, because what follows compares the index with an installed library of 31 files.
    ASSERT_EQ (PresetLibrary::findPresetFiles (presets(), "halvane", true).size(), 31);

    // A preset of the user's, with metadata, in a bank of its own, and two favourites.
    const auto wide = presets().getChildFile ("User/Strings/Pads/Wide.halvane");
    ASSERT_TRUE (wide.getParentDirectory().createDirectory());
    ASSERT_TRUE (wide.replaceWithText (presetText ("author=\"Ann\" description=\"Airy strings\" tags=\"Pads Airy\"")));
    // A favourite is the path below the presets folder with spaces for separators and no
    // extension: "ZEL Long Dark Big" stands for ZEL/Long/Dark Big.halvane, whose name has a space
    // itself. One line ends in CR LF and the last has no line end, so both forms are exercised.
    ASSERT_TRUE (presets().getChildFile ("favorite.txt").replaceWithText ("User Strings Pads Wide\r\nZEL Long Dark Big"));

    Indexer indexer;
    {
        ProviderFixture fixture (module(), indexer);
        ASSERT_TRUE (fixture.initialised);
        EXPECT_EQ (indexer.extensions, std::vector<std::string> { "halvane" });
        ASSERT_EQ (indexer.locations.size(), 2u);
        EXPECT_EQ (indexer.locations[0].path, presets().getFullPathName().toStdString());
        EXPECT_EQ (indexer.locations[1].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
        EXPECT_EQ (indexer.soundpacks.count ("ZEL"), 1u);
        // User/Strings/Pads/Wide.halvane belongs to the bank with id "User Strings", shown as
        // "Strings". The [] adds an empty entry for an unknown id, so a missing pack fails the
        // comparison instead of throwing.
        EXPECT_EQ (indexer.soundpacks["User Strings"], "Strings");
        EXPECT_EQ (indexer.soundpackFlags["ZEL"], CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        EXPECT_EQ (indexer.soundpackFlags["User Strings"], CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);

        crawl (indexer, fixture.provider);
        EXPECT_TRUE (indexer.errors.empty());
        // 31 + 1: the crawl asks for files alone, so no factory preset is counted a second time
        // from inside the plug-in.
        EXPECT_EQ (indexer.presets.size(), 32u) << "31 factory presets and the user's";

        const auto* darkBig = indexer.find ("Dark Big");
        ASSERT_NE (darkBig, nullptr);
        EXPECT_EQ (darkBig->pluginIds, std::vector<std::string> { "clap:com.quillfen.halvane" });
        // Compared whole, not masked, so a stray user-content flag on a factory preset would fail
        // too.
        EXPECT_EQ (darkBig->flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT | CLAP_PRESET_DISCOVERY_IS_FAVORITE);
        EXPECT_EQ (darkBig->soundpack, "ZEL");
        EXPECT_EQ (darkBig->features, std::vector<std::string> { "Long" });

        const auto* user = indexer.find ("Wide");
        ASSERT_NE (user, nullptr);
        EXPECT_EQ (user->flags, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT | CLAP_PRESET_DISCOVERY_IS_FAVORITE);
        EXPECT_EQ (user->soundpack, "User Strings");
        EXPECT_EQ (user->creator, "Ann");
        EXPECT_EQ (user->description, "Airy strings");
        // The extra parentheses keep the macro from splitting the list at its comma. "Pads" is
        // both a tag and the preset's folder, and is expected once.
        EXPECT_EQ (user->features, (std::vector<std::string> { "Pads", "Airy" }));
        EXPECT_EQ (user->extra.at ("soundbank"), "Strings");

        // Every factory preset is installed: none is listed from inside the plug-in.
        indexer.presets.clear();
        // An empty list is still a success: the call returns true and begins no preset.
        EXPECT_TRUE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &indexer.receiver));
        EXPECT_TRUE (indexer.presets.empty());
    }

    // The user deleted one: it is still there, inside the plug-in, by its path as load key.
    ASSERT_TRUE (presets().getChildFile ("ZEL/FX/Kick Boom.halvane").deleteFile());
    // A new provider, made after the deletion, so the result does not depend on what the earlier
    // one may remember of the folder.
    Indexer again;
    ProviderFixture fixture (module(), again);
    ASSERT_TRUE (fixture.initialised);
    EXPECT_TRUE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &again.receiver));
    ASSERT_EQ (again.presets.size(), 1u);
    EXPECT_EQ (again.presets[0].name, "Kick Boom");
    EXPECT_EQ (again.presets[0].loadKey, "ZEL/FX/Kick Boom.halvane");
    // No favourite flag, since the favourites file names Wide and Dark Big but not this one.
    EXPECT_EQ (again.presets[0].flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_FALSE (presets().getChildFile ("ZEL/FX/Kick Boom.halvane").exists()) << "a library set up before is left alone";
}

// Whatever lies in the folder or is asked for, the provider answers at once: files that are not
// presets of ours are reported to the host and skipped.
TEST_F (ClapPresetTest, FilesThatAreNotPresetsAreReportedAndSkipped)
{
    Indexer indexer;
    ProviderFixture fixture (module(), indexer);
    ASSERT_TRUE (fixture.initialised);
    const auto folder = presets();

    // 100000 elements opened and none closed. A parser that recurses once per element would go
    // that deep and could run out of stack.
    const auto deep = folder.getChildFile ("deep.halvane");
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    deep.replaceWithText ("<zel>" + nested);
    // The length is given because the third byte is zero and would end a C string: 5 escaped bytes
    // and the 7 letters of "garbage" make 12.
    folder.getChildFile ("junk.halvane").replaceWithData ("\x01\xff\x00\x7f\x80garbage", 12);
    // Well-formed XML with another root element, so parsing alone does not tell it from a preset.
    folder.getChildFile ("other.halvane").replaceWithText ("<settings><value/></settings>");
    // The XML declaration and its newline take 39 characters, so 60 leaves 21 of the root tag, cut
    // off in the middle of its attributes.
    folder.getChildFile ("truncated.halvane").replaceWithText (presetText ("").substr (0, 60));
    folder.getChildFile ("dir.halvane").createDirectory();
   #ifndef _WIN32   // Windows has neither in its file system
    // Reading /dev/zero never reaches an end, so a provider that read it whole would hang the test
    // instead of failing it.
    ASSERT_EQ (symlink ("/dev/zero", folder.getChildFile ("zero.halvane").getFullPathName().toRawUTF8()), 0);
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here, so
    // it has to be turned down before a blocking open.
    ASSERT_EQ (mkfifo (folder.getChildFile ("pipe.halvane").getFullPathName().toRawUTF8(), 0600), 0);
   #endif

    const std::string paths[] = {
        deep.getFullPathName().toStdString(),
        folder.getChildFile ("junk.halvane").getFullPathName().toStdString(),
        folder.getChildFile ("other.halvane").getFullPathName().toStdString(),
        folder.getChildFile ("truncated.halvane").getFullPathName().toStdString(),
        folder.getChildFile ("dir.halvane").getFullPathName().toStdString(),
       #ifndef _WIN32
        folder.getChildFile ("zero.halvane").getFullPathName().toStdString(),
        folder.getChildFile ("pipe.halvane").getFullPathName().toStdString(),
       #endif
        folder.getChildFile ("missing.halvane").getFullPathName().toStdString(),
        "relative/Hall.halvane",
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        // Cleared for each path, so the check below means exactly one error for this file.
        indexer.errors.clear();
        EXPECT_FALSE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), &indexer.receiver));
        EXPECT_EQ (indexer.errors.size(), 1u);
    }

    EXPECT_FALSE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, &indexer.receiver));
    // Neither the file nor the plug-in kind: an unknown kind is refused as well.
    EXPECT_FALSE (fixture.provider->get_metadata (fixture.provider, 7, nullptr, &indexer.receiver));
    // No begin_preset came through for any of these, so the host is not left with a half-filled
    // entry.
    EXPECT_TRUE (indexer.presets.empty());
}

// The host loads what its browser found: a file, or a factory preset by its key. A failure is
// reported to the host and changes nothing.
TEST_F (ClapPresetTest, PresetLoadByFileAndByFactoryKey)
{
    Host host;
    auto plugin = make (host);
    const auto* load = static_cast<const clap_plugin_preset_load_t*> (plugin->get()->get_extension (plugin->get(), CLAP_EXT_PRESET_LOAD));
    ASSERT_NE (load, nullptr);
    EXPECT_EQ (load, plugin->get()->get_extension (plugin->get(), CLAP_EXT_PRESET_LOAD_COMPAT));
    const auto size = idOf (*plugin, "effectreverbsize");
    // Reads the parameter the way a host does. The -1.0 remains if get_value writes nothing.
    const auto value = [&]
    {
        double v = -1.0;
        plugin->params->get_value (plugin->get(), size, &v);
        return v;
    };

    const auto darkBig = presets().getChildFile ("ZEL/Long/Dark Big.halvane");
    // Counted before the load, since creating the plug-in may have caused rescans already.
    const int rescans = host.valueRescans.load();
    ASSERT_TRUE (load->from_location (plugin->get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, darkBig.getFullPathName().toRawUTF8(), nullptr));
    // Checked before the pump: the new value must be there when from_location returns, while the
    // rescan request may arrive during the pump.
    EXPECT_NEAR (value(), storedValue (darkBig, "effectreverbsize"), 1e-6);
    host.pump (100);
    EXPECT_GT (host.valueRescans.load(), rescans) << "the host reads the new values";
    EXPECT_TRUE (host.loadedPresets.empty()) << "the host chose it, nothing to announce";

    const auto kickBoom = presets().getChildFile ("ZEL/FX/Kick Boom.halvane");
    // Read while the file still exists. It is then deleted, so the load by key can succeed only
    // from the copy inside the plug-in.
    const auto kickBoomSize = storedValue (kickBoom, "effectreverbsize");
    ASSERT_TRUE (kickBoom.deleteFile());
    ASSERT_TRUE (load->from_location (plugin->get(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "ZEL/FX/Kick Boom.halvane"));
    EXPECT_NEAR (value(), kickBoomSize, 1e-6);

    const auto before = value();
   #ifndef _WIN32
    ASSERT_EQ (symlink ("/dev/zero", presets().getChildFile ("zero.halvane").getFullPathName().toRawUTF8()), 0);
   #endif
    // location owns its text because the paths are built from temporaries; key points to literals,
    // which last.
    struct Refused { uint32_t kind; std::string location; const char* key; };
    const Refused refused[] = {
        { CLAP_PRESET_DISCOVERY_LOCATION_FILE, presets().getChildFile ("missing.halvane").getFullPathName().toStdString(), nullptr },
       #ifndef _WIN32
        { CLAP_PRESET_DISCOVERY_LOCATION_FILE, presets().getChildFile ("zero.halvane").getFullPathName().toStdString(), nullptr },
       #endif
        { CLAP_PRESET_DISCOVERY_LOCATION_FILE, "relative.halvane", nullptr },
        { CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "ZEL/FX/No Such.halvane" },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.location + (r.key != nullptr ? r.key : ""));
        // An empty location is passed as null, the form used for presets inside the plug-in.
        EXPECT_FALSE (load->from_location (plugin->get(), r.kind, r.location.empty() ? nullptr : r.location.c_str(), r.key));
    }
    // One error for each refusal, 4 or on Windows 3, and none from the two successful loads before
    // them.
    EXPECT_EQ (host.presetLoadErrors.size(), std::size (refused));
    // Compared exactly, without the tolerance used above: a refused load must not touch the value
    // at all.
    EXPECT_EQ (value(), before);
}

// An indexer may refuse what the provider declares. A refused location leaves the other one
// indexed (with the folder refused, every factory preset is listed from inside the plug-in);
// a refused sound pack is named by no preset.
TEST_F (ClapPresetTest, TheProviderGoesOnWithWhatTheIndexerAccepts)
{
    {
        Host host;
        make (host);   // installs the library
    }

    Indexer noInside;
    noInside.refusedLocationKind = CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN;
    noInside.refusedSoundpack = "ZEL";
    {
        ProviderFixture fixture (module(), noInside);
        ASSERT_TRUE (fixture.initialised);
        ASSERT_EQ (noInside.locations.size(), 1u);
        EXPECT_EQ (noInside.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_FILE);
        // Looked up with count, because [] would insert the very entry whose absence is checked.
        EXPECT_EQ (noInside.soundpacks.count ("ZEL"), 0u);
        crawl (noInside, fixture.provider);
        EXPECT_EQ (noInside.presets.size(), 31u);
        const auto* darkBig = noInside.find ("Dark Big");
        ASSERT_NE (darkBig, nullptr);
        EXPECT_EQ (darkBig->soundpack, "") << "no id of a sound pack the indexer never took";
        // The bank's name still reaches the host as extra information, although the sound pack id
        // is withheld.
        EXPECT_EQ (darkBig->extra.at ("soundbank"), "ZEL");
    }

    Indexer noFolder;
    noFolder.refusedLocationKind = CLAP_PRESET_DISCOVERY_LOCATION_FILE;
    {
        ProviderFixture fixture (module(), noFolder);
        ASSERT_TRUE (fixture.initialised);
        ASSERT_EQ (noFolder.locations.size(), 1u);
        EXPECT_EQ (noFolder.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN);
        // The library is installed, and with both locations accepted this call would list nothing.
        // With the folder refused the host cannot reach those files, so all 31 are expected here.
        EXPECT_TRUE (fixture.provider->get_metadata (fixture.provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &noFolder.receiver));
        EXPECT_EQ (noFolder.presets.size(), 31u) << "installed or not, all from inside the plug-in";
        const auto* kickBoom = noFolder.find ("Kick Boom");
        ASSERT_NE (kickBoom, nullptr);
        EXPECT_EQ (kickBoom->loadKey, "ZEL/FX/Kick Boom.halvane");
        EXPECT_EQ (kickBoom->soundpack, "ZEL");
    }
}

// The favourites file is read once per crawl, not again for every preset (a large one read
// for each of thousands of presets takes hours): a change made during a crawl shows in the next.
TEST_F (ClapPresetTest, TheFavouritesFileIsReadOncePerCrawl)
{
    {
        Host host;
        make (host);
    }
    const auto favourites = presets().getChildFile ("favorite.txt");
    ASSERT_TRUE (favourites.replaceWithText ("ZEL Long Dark Big"));

    // Asks for one file and looks at the entry just added. It uses back() and not find(), because
    // Dark Big is asked for twice through the same indexer and find() would return the older
    // answer.
    const auto isFavourite = [this] (Indexer& indexer, const clap_preset_discovery_provider_t* provider, const char* relative)
    {
        const auto path = presets().getChildFile (relative).getFullPathName().toStdString();
        EXPECT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), &indexer.receiver));
        return ! indexer.presets.empty() && (indexer.presets.back().flags & CLAP_PRESET_DISCOVERY_IS_FAVORITE) != 0;
    };

    Indexer crawling;
    ProviderFixture fixture (module(), crawling);
    ASSERT_TRUE (fixture.initialised);
    // Has to come before the file is rewritten: by the end of this call the provider has read the
    // favourites.
    EXPECT_TRUE (isFavourite (crawling, fixture.provider, "ZEL/Long/Dark Big.halvane"));

    ASSERT_TRUE (favourites.replaceWithText ("ZEL FX Kick Boom"));
    EXPECT_FALSE (isFavourite (crawling, fixture.provider, "ZEL/FX/Kick Boom.halvane")) << "this crawl read the file before";
    // Together with the line above this shows that the old contents are still in use, and not
    // merely that the new ones are missing.
    EXPECT_TRUE (isFavourite (crawling, fixture.provider, "ZEL/Long/Dark Big.halvane"));

    // Made while the first provider is still alive, so what was read must belong to a provider and
    // not be shared across the module.
    Indexer next;
    ProviderFixture nextFixture (module(), next);
    ASSERT_TRUE (nextFixture.initialised);
    EXPECT_TRUE (isFavourite (next, nextFixture.provider, "ZEL/FX/Kick Boom.halvane"));
    EXPECT_FALSE (isFavourite (next, nextFixture.provider, "ZEL/Long/Dark Big.halvane"));
}

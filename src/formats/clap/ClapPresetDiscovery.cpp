/*
 * Lets a CLAP host's preset browser index the presets without creating an instance of the plug-in.
 * The host creates a Provider through the factory at the end and calls its init, which finds the
 * presets folder, reads the factory bundle and declares the file type, locations and sound packs
 * to the indexer. The host then asks for metadata location by location, and the answers go to its
 * receiver through send. That step relies on what init stored: the folder, the factory list, the
 * accepted sound packs and whether the folder was accepted. An installed factory preset is
 * reported from its file when the folder is indexed, otherwise from the bundle, so it is not
 * listed twice.
 */
#include "formats/clap/ClapPresetDiscovery.h"

#include "presets/FactoryBundle.h"
#include "presets/PresetEntry.h"
#include "presets/PresetLibrary.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <cstring>
#include <memory>
#include <map>
#include <set>
#include <vector>

namespace halvane::clap
{
namespace
{
// Its id is the one the factory compares with when the host asks for a provider.
const clap_preset_discovery_provider_descriptor_t providerDescriptor {
    clapVersion, presetProviderId, "Halvane presets", "ZEL-Quillfen"
};

const clap_universal_plugin_id_t forHalvane { "clap", pluginId };

/** The factory presets of the bundle, in bundle order. */
struct FactoryPreset
{
    juce::String name, path;                 // path below the presets folder, "/" as separator
    juce::String author, description, soundbank, tags;
};

// A bundle that does not parse gives an empty list, and init carries on with the preset files
// alone. Text nodes are skipped because they carry no attributes.
std::vector<FactoryPreset> factoryPresets()
{
    std::vector<FactoryPreset> presets;

    if (const auto bundle = FactoryBundle::parse())
        for (const auto* preset : bundle->getChildIterator())
            if (! preset->isTextElement())
                presets.push_back ({ preset->getStringAttribute ("presetName"), preset->getStringAttribute ("path"),
                                     preset->getStringAttribute ("author"), preset->getStringAttribute ("description"),
                                     preset->getStringAttribute ("soundbank"), preset->getStringAttribute ("tags") });

    return presets;
}

// The object behind the C struct the host holds. The struct is a member and its provider_data
// points back to the object, so the object must stay at one address until destroy deletes it.
class Provider
{
public:
    explicit Provider (const clap_preset_discovery_indexer_t* indexerIn) : indexer (indexerIn)
    {
        provider.desc = &providerDescriptor;
        provider.provider_data = this;
        // Lambdas without captures convert to the plain function pointers CLAP expects; the object
        // is found again through provider_data.
        provider.init = [] (const clap_preset_discovery_provider_t* p) { return self (p)->init(); };
        provider.destroy = [] (const clap_preset_discovery_provider_t* p) { delete self (p); };
        provider.get_metadata = [] (const clap_preset_discovery_provider_t* p, uint32_t kind, const char* location,
                                    const clap_preset_discovery_metadata_receiver_t* receiver)
        {
            // Checked here because metadata takes the receiver by reference.
            return receiver != nullptr && self (p)->metadata (kind, location, *receiver);
        };
        provider.get_extension = [] (const clap_preset_discovery_provider_t*, const char*) -> const void* { return nullptr; };
    }

    const clap_preset_discovery_provider_t* clapProvider() const noexcept { return &provider; }

private:
    static Provider* self (const clap_preset_discovery_provider_t* p) { return static_cast<Provider*> (p->provider_data); }

    // Order matters: the folder comes from the properties, and factoryEntry needs the folder to
    // build its paths. Fails when the file type is refused or when neither location is accepted;
    // sound packs are optional.
    bool init()
    {
        // Indexing only reads: it installs nothing, creates no folder and writes no settings
        // (no JUCE message loop runs here). Factory presets not installed yet are listed from
        // inside the plug-in, by key.
        properties = ZelCore::createProperties (false);
        folder = juce::File (properties->findPresetsDirectory());
        extension = properties->presetExtension;
        factory = factoryPresets();

        // Held in a named string because the descriptor keeps only a raw pointer, which must stay
        // valid through the declare call. The folder path and the pack texts below are held for
        // the same reason.
        const auto filetypeExtension = extension.toStdString();
        const clap_preset_discovery_filetype_t filetype { "Halvane preset", "A Halvane reverb setting", filetypeExtension.c_str() };
        if (indexer->declare_filetype == nullptr || ! indexer->declare_filetype (indexer, &filetype))
            return false;

        // The indexer may refuse a location (some refuse the one inside the plug-in): the
        // others are indexed all the same.
        const auto folderPath = folder.getFullPathName().toStdString();
        const clap_preset_discovery_location_t files { CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "Halvane presets",
                                                       CLAP_PRESET_DISCOVERY_LOCATION_FILE, folderPath.c_str() };
        // A location inside the plug-in has no path. The host later asks for it by kind alone, and
        // its presets are told apart by their load keys.
        const clap_preset_discovery_location_t inside { CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Halvane factory presets",
                                                        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr };
        if (indexer->declare_location == nullptr)
            return false;
        folderIndexed = indexer->declare_location (indexer, &files);
        const bool insideIndexed = indexer->declare_location (indexer, &inside);
        if (! folderIndexed && ! insideIndexed)
            return false;

        // One sound pack per bank the library has now: its folders and the factory banks.
        std::map<juce::String, juce::String> banks;
        // Kept apart from banks, which does not record whether an id came from the bundle or from
        // a file.
        std::set<juce::String> factoryBanks;
        for (const auto& preset : factory)
        {
            const auto entry = factoryEntry (preset);
            if (entry.bank.isNotEmpty())
            {
                banks.emplace (entry.bank, entry.category);
                factoryBanks.insert (entry.bank);
            }
        }
        // Files come after the bundle, and emplace keeps the first value: a bank known to both
        // keeps the category of its factory entry.
        const auto entries = PresetLibrary::buildEntries (PresetLibrary::findPresetFiles (folder, extension, true), folder, {});
        for (const auto& entry : entries)
            if (entry.bank.isNotEmpty())
                banks.emplace (entry.bank, entry.category);

        if (indexer->declare_soundpack != nullptr)
        {
            for (const auto& [id, name] : banks)
            {
                const auto idText = id.toStdString(), nameText = name.toStdString();
                // A bank with at least one factory preset is declared as factory content, even
                // when user files share it.
                const clap_preset_discovery_soundpack_t pack { factoryBanks.count (id) > 0 ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT
                                                                                           : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT,
                                                               idText.c_str(), nameText.c_str(), nullptr, nullptr,
                                                               "ZEL-Quillfen", nullptr, CLAP_TIMESTAMP_UNKNOWN };
                // Only accepted packs are remembered, so send does not refer to one the indexer
                // does not know.
                if (indexer->declare_soundpack (indexer, &pack))
                    soundpacks.insert (id);
            }
        }

        return true;
    }

    /** A factory preset as the browser would list its installed file, metadata of the bundle. */
    PresetEntry factoryEntry (const FactoryPreset& preset) const
    {
        PresetEntry entry;
        // The file need not exist, as only its path is needed here. The path fields are set first
        // so that the bundle's values below replace them; an empty soundbank leaves bank and
        // category as they are.
        entry.setFile (folder.getChildFile (preset.path).getFullPathName(), folder);
        entry.setFolderFields();
        entry.author = preset.author;
        entry.description = preset.description;
        if (preset.soundbank.isNotEmpty())
        {
            entry.bank = preset.soundbank;
            entry.category = preset.soundbank;
        }
        // Splits at each space, without quoting: "dark hall" gives two tags. Two spaces in a row
        // give an empty tag, which send drops.
        if (preset.tags.isNotEmpty())
            entry.tags = juce::StringArray::fromTokens (preset.tags, " ", {});
        entry.name = preset.name;
        return entry;
    }

    // For files outside the presets folder, hence no setFolderFields as in factoryEntry.
    PresetEntry fileOnlyEntry (const juce::File& file) const
    {
        PresetEntry entry;
        entry.setFile (file.getFullPathName(), folder);
        entry.readMetadata();
        return entry;
    }

    // Compares paths, not contents: a factory preset overwritten in place still counts as factory
    // content, while a copy under another name counts as the user's.
    bool isFactoryFile (const juce::File& file) const
    {
        for (const auto& preset : factory)
            if (folder.getChildFile (preset.path) == file)
                return true;
        return false;
    }

    // A file location stands for one preset, the plug-in location for the whole factory list.
    // False means that the location could not be read, and the reason has gone to the receiver.
    bool metadata (uint32_t kind, const char* location, const clap_preset_discovery_metadata_receiver_t& receiver)
    {
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
            return factoryMetadata (receiver);

        if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr)
            return failed (receiver, "no such location");

        const auto path = juce::String::fromUTF8 (location);
        // JUCE's File expects an absolute path, so a relative one is turned away before a File is
        // made from it.
        if (! juce::File::isAbsolutePath (path))
            return failed (receiver, "not a preset file: " + path);

        // Only readable documents of ours are presets: anything else (a device, a pipe, a
        // folder, junk, another program's XML) is reported and skipped, never waited on.
        const juce::File file (path);
        if (const auto preset = ZelCore::readPresetFile (file); ! preset.ok())
            return failed (receiver, "not a Halvane preset: " + path);

        // Below the presets folder an entry as the browser lists it; elsewhere only what the
        // file itself says.
        auto entry = file.isAChildOf (folder) ? PresetEntry::build (0, file, folder, favourites())
                                              : fileOnlyEntry (file);

        // The origin is one of two flags and the favourite flag is added on top, so a factory file
        // can carry both.
        const auto flags = (isFactoryFile (file) ? CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT : CLAP_PRESET_DISCOVERY_IS_USER_CONTENT)
                         | (entry.favourite ? CLAP_PRESET_DISCOVERY_IS_FAVORITE : 0u);
        // No load key, since the path alone identifies the preset. The result is ignored: a
        // receiver that wants no more is not a failure to read the file.
        send (receiver, entry, flags, nullptr);
        return true;
    }

    /** The favourites file, read once per crawl (a provider lives for one): a large one read
        again for every preset would take the crawl hours. */
    const juce::StringArray& favourites()
    {
        // A flag of its own rather than a test for an empty list: without favourites, the file
        // would be read again for each preset.
        if (! favouritesRead)
        {
            favouriteNames = PresetLibrary::readFavourites (folder);
            favouritesRead = true;
        }
        return favouriteNames;
    }

    // Reports several presets for one location, each under its own key. If the indexer refused the
    // folder, installed presets are listed here too, or they would be missing from the browser.
    bool factoryMetadata (const clap_preset_discovery_metadata_receiver_t& receiver)
    {
        for (const auto& preset : factory)
        {
            // An installed factory preset is listed from its file, when the host indexes the
            // folder; only the others here.
            if (folderIndexed && folder.getChildFile (preset.path).existsAsFile())
                continue;

            // The path in the bundle serves as load key; the host hands it back to
            // ClapPlugin::loadPresetFrom, which passes it to loadFactoryPreset.
            const auto key = preset.path.toStdString();
            // A receiver that declines ends the list early, but the location still counts as read.
            if (! send (receiver, factoryEntry (preset), CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, key.c_str()))
                break;
        }
        return true;
    }

    /** One preset's metadata; false when the receiver wants no more. */
    bool send (const clap_preset_discovery_metadata_receiver_t& receiver, const PresetEntry& entry, uint32_t flags, const char* loadKey)
    {
        const auto name = entry.name.toStdString();
        // Has to come first: the calls below describe the preset that this one opened. When it
        // declines, nothing more may be sent for this preset.
        if (receiver.begin_preset == nullptr || ! receiver.begin_preset (&receiver, name.c_str(), loadKey))
            return false;

        // Leaves out callbacks the receiver does not offer and empty texts, so a missing author is
        // not reported as an empty one.
        const auto call = [&receiver] (auto function, const juce::String& text)
        {
            if (function != nullptr && text.isNotEmpty())
                function (&receiver, text.toRawUTF8());
        };

        if (receiver.add_plugin_id != nullptr)
            receiver.add_plugin_id (&receiver, &forHalvane);
        if (receiver.set_flags != nullptr)
            receiver.set_flags (&receiver, flags);
        if (soundpacks.count (entry.bank) > 0)
            call (receiver.set_soundpack_id, entry.bank);
        call (receiver.add_creator, entry.author);
        call (receiver.set_description, entry.description);
        for (const auto& tag : entry.tags)
            call (receiver.add_feature, tag);
        // Sent whether or not a sound pack was accepted, so the bank's name still reaches a host
        // that takes no packs.
        if (receiver.add_extra_info != nullptr && entry.category.isNotEmpty())
            receiver.add_extra_info (&receiver, "soundbank", entry.category.toRawUTF8());
        return true;
    }

    // Always returns false, so that callers can report and leave in one statement. The 0 stands
    // for no system error code.
    static bool failed (const clap_preset_discovery_metadata_receiver_t& receiver, const juce::String& message)
    {
        if (receiver.on_error != nullptr)
            receiver.on_error (&receiver, 0, message.toRawUTF8());
        return false;
    }

    // Belongs to the host; the provider only calls it, and only from init.
    const clap_preset_discovery_indexer_t* const indexer;
    clap_preset_discovery_provider_t provider {};
    std::unique_ptr<ZelPropertiesBase> properties;
    juce::File folder;
    juce::String extension;
    std::vector<FactoryPreset> factory;
    std::set<juce::String> soundpacks;   // the ones the indexer accepted
    bool folderIndexed = false;          // the indexer accepted the presets folder
    juce::StringArray favouriteNames;
    bool favouritesRead = false;
};

// Offers a single provider: the count of 1 and the check for index 0 must change together if
// another is added.
const clap_preset_discovery_factory_t factory {
    [] (const clap_preset_discovery_factory_t*) -> uint32_t { return 1; },
    [] (const clap_preset_discovery_factory_t*, uint32_t index) -> const clap_preset_discovery_provider_descriptor_t*
    {
        return index == 0 ? &providerDescriptor : nullptr;
    },
    [] (const clap_preset_discovery_factory_t*, const clap_preset_discovery_indexer_t* indexer, const char* id)
        -> const clap_preset_discovery_provider_t*
    {
        if (indexer == nullptr || id == nullptr || std::strcmp (id, presetProviderId) != 0)
            return nullptr;
        // Ownership passes to the host with the returned struct; the object lives until the host
        // calls destroy, which deletes it.
        return (new Provider (indexer))->clapProvider();
    }
};
} // namespace

// The factory is a constant of the module, so the pointer stays valid while the module is loaded
// and the caller frees nothing.
const clap_preset_discovery_factory_t* presetDiscoveryFactory() noexcept { return &factory; }
} // namespace halvane::clap

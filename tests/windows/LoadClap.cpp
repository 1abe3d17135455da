// Loads a .clap module as a Windows host does (LoadLibraryW, clap_entry, the plug-in factory)
// and creates one Halvane instance: exit status 0 when that worked. The installer test runs it
// on the installed Halvane.clap.

#include "ClapHost.h"

#include <cstring>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: halvane-load-clap MODULE.clap\n";
        return 2;
    }

    halvane::clap_host::Module module (argv[1]);
    if (! module.isLoaded())
    {
        std::cerr << module.error() << "\n";
        return 1;
    }

    const auto* factory = module.getFactory();
    if (factory == nullptr || factory->get_plugin_count (factory) != 1)
    {
        std::cerr << argv[1] << ": no factory with one plug-in\n";
        return 1;
    }

    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    halvane::clap_host::Host host;
    halvane::clap_host::Plugin plugin (module, host, descriptor->id);
    if (! plugin.isCreated() || ! plugin.init())
    {
        std::cerr << argv[1] << ": " << descriptor->id << " would not start\n";
        return 1;
    }

    std::cout << "loaded " << descriptor->name << " " << descriptor->version << " (" << descriptor->id << ")\n";
    return 0;
}

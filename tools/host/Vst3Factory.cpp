// Reads a VST 3 module's class list straight from its factory. Kept apart from the framework's
// sources: only the SDK's interface headers are needed.
#include "pluginterfaces/base/ipluginbase.h"

#include "host/Vst3FactoryRaw.h"

#include <dlfcn.h>

namespace zefthost::detail
{
// Loads the module, enters it, appends one RawClass per factory class to `out`, then exits and
// unloads the module again. It returns false with `error` set when loading, a missing export,
// entry or the factory fails. Entries already in `out` are kept.
bool readFactory (const std::string& modulePath, std::vector<RawClass>& out, std::string& error)
{
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than
    // mid-call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return false;
    }

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*) ();

    auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || exitFn == nullptr || getFactory == nullptr)
    {
        error = "the module does not export ModuleEntry, ModuleExit and GetPluginFactory";
        dlclose (handle);
        return false;
    }

    // ModuleEntry must succeed before the factory is asked for. When it fails, ModuleExit is not
    // called, only dlclose.
    if (! entry (handle))
    {
        error = "ModuleEntry failed";
        dlclose (handle);
        return false;
    }

    bool ok = false;

    if (auto* factory = getFactory())
    {
        Steinberg::IPluginFactory2* factory2 = nullptr;
        // A factory that offers only the first interface leaves factory2 null, which selects the
        // fallback branch below for every class.
        factory->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2));

        Steinberg::PFactoryInfo factoryInfo {};
        factory->getFactoryInfo (&factoryInfo);

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            RawClass c;
            Steinberg::PClassInfo2 info2 {};

            if (factory2 != nullptr && factory2->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
            {
                c.name = info2.name;
                // An empty class vendor falls back to the vendor the factory gives for all its
                // classes.
                c.vendor = info2.vendor[0] != 0 ? info2.vendor : factoryInfo.vendor;
                c.version = info2.version;
                c.category = info2.category;
                c.subCategories = info2.subCategories;
            }
            else
            {
                // The plain class info has no version or sub-categories, so those stay empty in
                // the RawClass.
                Steinberg::PClassInfo info {};
                factory->getClassInfo (i, &info);
                c.name = info.name;
                c.vendor = factoryInfo.vendor;
                c.category = info.category;
            }

            out.push_back (c);
        }

        if (factory2 != nullptr)
            factory2->release();

        factory->release();
        ok = true;
    }
    else
    {
        error = "GetPluginFactory returned no factory";
    }

    // Exit runs on both the success and the no-factory path, after each interface taken from the
    // factory has been released.
    exitFn();
    dlclose (handle);
    return ok;
}
} // namespace zefthost::detail

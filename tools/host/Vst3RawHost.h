#pragma once

// The pieces every host of ours on the VST 3 SDK's interfaces shares (the restart probe, the guard
// host): only the SDK's interface headers, never the framework.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <cstring>
#include <string>

namespace zefthost::detail::vst3
{
using namespace Steinberg;

inline bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Objects that live on the host's stack for the whole session: counting references is moot.
template <typename Interface>
struct Unowned : Interface
{
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class HostApplication final : public Unowned<Vst::IHostApplication>
{
public:
    explicit HostApplication (const char* nameIn)
        : hostName (nameIn)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IHostApplication_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        size_t i = 0;

        for (; i + 1 < 128 && hostName[i] != 0; ++i)
            name[i] = (Vst::TChar) hostName[i];

        name[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

private:
    const char* hostName;
};

template <typename Interface>
Interface* query (FUnknown* object, const TUID iid)
{
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

inline std::string utf8Of (const Vst::String128 text)
{
    std::string out;

    for (int i = 0; i < 128 && text[i] != 0; ++i)
        out += text[i] < 0x80 ? (char) text[i] : '?';

    return out;
}
} // namespace zefthost::detail::vst3

// The base class of the Poco ClassLoader's manifest, shared by the benchmark and its Poco module.
#pragma once

namespace zant::bench {

/// Nothing but the type a Poco manifest is made for; the benchmark's manifests list no class.
class PocoPeerPlugin {
public:
    virtual ~PocoPeerPlugin() = default;
};

}  // namespace zant::bench

#pragma once
// The smallest world a service object needs: a data folder of its own, the configuration in
// it, a scripted computer id and a record of the log.
#include <memory>
#include <string>

#include "common/constants.h"
#include "fakes/fake_machine.h"
#include "service/kestrelink.h"
#include "service/kestrelink_probe.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrelink::test {

struct KestrelinkWorld {
    KestrelinkWorld() {
        env.set("KESTRELINK_DIR", dir.str());
        machine.guid = "5f0c2a1e-guid";
        cfg = std::make_unique<Config>(CONFIG_PATH());
    }

    // Builds the service object over the configuration as the test has left it.
    Kestrelink& start(const std::string& update_key = PUBLIC_KEY) {
        k = std::make_unique<Kestrelink>(*cfg, OwnFolder::open(dir.str()), update_key);
        return *k;
    }

    std::string journal() const { return read_file(JOBS_PATH()); }

    TempDir dir;
    ScopedEnv env;
    FakeMachine machine;
    LogCapture logs;
    std::unique_ptr<Config> cfg;
    std::unique_ptr<Kestrelink> k;
};

}  // namespace kestrelink::test

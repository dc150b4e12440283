/*
 * Hands the same app and run to each add function, so all commands share one run.
 */
#include "verbs.h"

namespace zqmon {

void add_verbs(CLI::App &app, Run &run) {
    add_show(app, run);
    add_check(app, run);
    add_wdt(app, run);
    add_outputs(app, run);
    add_events(app, run);
    add_mask(app, run);
    add_watch(app, run);
    add_service(app, run);
}

} // namespace zqmon

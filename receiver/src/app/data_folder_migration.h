#pragma once

namespace ovix_receivers {

// Moves an old data folder "ovix_receivers_win" to the current "OvixReceiver" when only the old
// one exists. Needs the application name set first.
void migrate_data_folder();

}  // namespace ovix_receivers

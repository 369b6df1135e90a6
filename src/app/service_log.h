#pragma once
// The start of every role that runs with the highest rights and keeps its files in the data
// folder (the service, --install-service, --purge-folders, --apply-setup): the folder is made
// the service's own first (common/data_folder.h), then the log opens there, and what had to be
// set right is its first record, one warning.
namespace kestrelink {

void start_service_log(bool console);

}  // namespace kestrelink

#include "commands/service_control.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/path_to_program.h"
#include "common/config.h"
#include "common/constants.h"
#include "folders/stop_all.h"
#include "platform/code_pages.h"
#include "platform/processes.h"
#include "platform/self.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/std_streams.h"
#include "util/text.h"

namespace kestrelink {

namespace {

constexpr size_t ERROR_TAIL = 1500;
// No time-out, output captured: an installation may legitimately take long, and whoever needs
// to stay responsive runs these on a thread of its own.
Lasting<platform::RunOptions> wait_to_the_end;
const platform::RunOptions& WAIT_TO_THE_END = wait_to_the_end.get();

// Each argument in double quotes, joined by one blank: the task passes this text to the
// program as its command line.
std::string task_arguments(std::vector<std::string> args) {
    args.push_back("--service");
    return fmt::format("\"{}\"", fmt::join(args, "\" \""));
}

std::string install_script(const std::string& exe, const std::vector<std::string>& leading) {
    const std::string task = _psq(TASK_NAME);
    const std::string rule = _psq(APP);
    return ps_lines({
        "$ErrorActionPreference = 'Stop'",
        "$action = New-ScheduledTaskAction -Execute " + _psq(exe) + " -Argument " + _psq(task_arguments(leading)) +
            " -WorkingDirectory " + _psq(program_folder(exe)),
        "$trigger = New-ScheduledTaskTrigger -AtStartup",
        "$settings = New-ScheduledTaskSettingsSet -ExecutionTimeLimit ([TimeSpan]::Zero) -RestartCount 999"
        " -RestartInterval (New-TimeSpan -Minutes 1) -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries"
        " -StartWhenAvailable -MultipleInstances IgnoreNew",
        "$principal = New-ScheduledTaskPrincipal -UserId " + _psq("SYSTEM") +
            " -LogonType ServiceAccount -RunLevel Highest",
        "Register-ScheduledTask -TaskName " + task + " -Description " + _psq(TASK_DESCRIPTION) +
            " -Action $action -Trigger $trigger -Settings $settings -Principal $principal -Force | Out-Null",
        "Get-NetFirewallRule -DisplayName " + rule + " -ErrorAction SilentlyContinue | Remove-NetFirewallRule",
        "# Правило по программе и на все профили: VPN-адаптеры Windows почти всегда считает «общедоступной» сетью",
        "New-NetFirewallRule -DisplayName " + rule + " -Description " + _psq(RULE_DESCRIPTION) +
            " -Direction Inbound -Action Allow -Program " + _psq(exe) + " -Profile Any | Out-Null",
    });
}

// Without the 'Stop' preference: a task or rule that is already gone stops no step.
std::string uninstall_script() {
    const std::string task = _psq(TASK_NAME);
    return ps_lines({
        "Stop-ScheduledTask -TaskName " + task + " -ErrorAction SilentlyContinue",
        "Unregister-ScheduledTask -TaskName " + task + " -Confirm:$false -ErrorAction SilentlyContinue",
        "Get-NetFirewallRule -DisplayName " + _psq(APP) + " -ErrorAction SilentlyContinue | Remove-NetFirewallRule",
    });
}

platform::RunResult schtasks(const char* verb) {
    return platform::processes().run({"schtasks", verb, "/TN", TASK_NAME}, WAIT_TO_THE_END);
}

void refuse_to_install(const std::string& path) {
    const std::string text = "Служба не установлена: «" + path +
                             "» может изменить пользователь без прав администратора. Распакуйте программу в "
                             "папку, которую меняют только администраторы (например, C:\\Program Files\\Kestrelink), "
                             "и установите службу оттуда.";
    // The entry shows the error records of its commands on the console as well.
    log_error("{}", text);
}

// A tool that ended with a code other than 0: the end of what it said in the log, and the whole
// of it on standard error, on one line, for the one who ran the command.
void report_failed_run(std::string_view tool, const platform::RunResult& r) {
    const std::string text = strip(platform::decode_oem(!r.err.empty() ? r.err : r.out));
    log_error("{} завершился с кодом {}: {}", tool, r.exit_code, cp_right(text, ERROR_TAIL));
    write_std(StdStream::Err, one_line(text) + "\n");
}

}  // namespace

std::pair<std::string, std::vector<std::string>> self_cmd() {
    return {platform::self().executable_path(), {}};
}

int run_ps(const std::string& script) {
    auto r = platform::processes().run(encoded_ps_argv(script), WAIT_TO_THE_END);
    if (r.exit_code != 0) report_failed_run("PowerShell", r);
    return static_cast<int>(r.exit_code);
}

bool service_installed() {
    try {
        return schtasks("/Query").exit_code == 0;
    } catch (const OsError&) {
        // No schtasks at all (any system but Windows): nothing can be installed, and the window
        // must still open.
        return false;
    }
}

int start_service() {
    const platform::RunResult r = schtasks("/Run");
    if (r.exit_code != 0) report_failed_run("schtasks", r);
    return static_cast<int>(r.exit_code);
}

int install_service(bool start) {
    auto [exe, leading] = self_cmd();
    // The task would run as SYSTEM whatever someone else put at that path.
    if (const auto open = open_on_path(exe)) {
        refuse_to_install(*open);
        return 1;
    }
    int code = run_ps(install_script(exe, leading));
    if (code == 0 && start) start_service();
    return code;
}

int uninstall_service(const OwnFolder* data) {
    try {
        if (!data) throw RuntimeError("папка данных не открыта, общие папки не закрыты");
        Config cfg(*data, CONFIG_FILE);
        stop_all(cfg);
    } catch (const std::exception& e) {
        log_error("Папки: {}", e.what());
    }
    return run_ps(uninstall_script());
}

}  // namespace kestrelink

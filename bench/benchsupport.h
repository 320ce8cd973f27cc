#pragma once

#include "apppaths.h"
#include "paycell/auth.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/ayarmodul.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// An application folder wired to a stand-in payment service, with a valid
// access token in its settings file.
struct ServiceFolder
{
    explicit ServiceFolder(const QStringList &sandboxArguments = {})
        : sandbox(std::make_unique<SandboxProcess>(sandboxArguments))
    {
        if (!sandbox->started()) {
            std::fprintf(stderr, "the stand-in payment service did not start\n");
            std::exit(1);
        }
        const QString settings = zelta::settingsFilePath(dir.path());
        auto set = [&settings](const char *key, const QString &value) {
            ayarmodul::writeSetting("ayar", QLatin1String(key), value, settings);
        };
        set("Paycell_apiadresi", sandbox->baseAddress());
        set("Paycell_api_key", SandboxProcess::ApiKey);
        set("Paycell_secret_key", SandboxProcess::SecretKey);
        set("Paycell_merchant_id", SandboxProcess::MerchantId);
        set("Paycell_serinosu", "PC2024A000001");
        set("Paycell_cihazno", "001.01.A000001");
        session = std::make_unique<ConsoleSession>(dir.path());
        if (!paycell::authenticate(*session, {SandboxProcess::ApiKey, SandboxProcess::SecretKey,
                                              SandboxProcess::MerchantId})
                 .tokenReceived) {
            std::fprintf(stderr, "could not authenticate against the stand-in service\n");
            std::exit(1);
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<SandboxProcess> sandbox;
    std::unique_ptr<ConsoleSession> session;
};

#pragma once
// The alert rules and notification settings as the settings file keeps them (groups "alerts" and
// "notify"). The mail password is kept under a key of its own and never in the server address.

#include <QSettings>

#include "alert/message.h"
#include "alert/rules.h"

namespace alert {

void loadSettings(QSettings& file, RuleConfig* rules, NotifySettings* notify);
// Writes both and makes the file readable by its owner only (it may hold the mail password).
void saveSettings(QSettings& file, const RuleConfig& rules, const NotifySettings& notify);

// "smtp://user:password@host:port" split into the address without the password and the password.
// False with *error when it is no mail server address.
bool splitMailServer(const QString& url, QString* address, QString* password, QString* error);

}  // namespace alert

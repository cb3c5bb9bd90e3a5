#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace platform {

// Storage in the INI file: a string is kept as plain text, so that the file stays readable for
// the common case; every other type (numbers, bools, dates, data, arrays, dictionaries) is kept
// as a binary property list in a byte array (QSettings writes it as @ByteArray(...)). INI
// returns bare numbers as text, so this is what keeps an integer an integer and a bool a bool.
struct UserDefaults::Impl {
    std::mutex mutex;
    std::unique_ptr<QSettings> settings;

    static std::string standardPath() {
        std::string base;
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
            base = xdg;
        } else {
            const char* home = std::getenv("HOME");
            if (!home || !*home) {
                const passwd* pw = getpwuid(geteuid());
                home = pw ? pw->pw_dir : "/tmp";
            }
            base = std::string(home) + "/.config";
        }
        return base + "/Tonkara-HDR/Tonkara-HDR.conf";
    }

    void open(const std::string& path) {
        if (settings) settings->sync();
        settings = std::make_unique<QSettings>(QString::fromStdString(path.empty() ? standardPath() : path),
                                               QSettings::IniFormat);
    }

    void report() {
        if (settings->status() == QSettings::AccessError)
            logf("Cannot write the user defaults to %s", settings->fileName().toStdString().c_str());
    }
};

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = new UserDefaults; // never destroyed: each write is synced at once
    return *defaults;
}

UserDefaults::UserDefaults() : impl_(std::make_unique<Impl>()) { impl_->open({}); }

UserDefaults::~UserDefaults() = default;

Value UserDefaults::valueForKey(const std::string& key) const {
    std::lock_guard lock(impl_->mutex);
    QVariant v = impl_->settings->value(QString::fromStdString(key));
    if (!v.isValid()) return {};
    if (v.typeId() == QMetaType::QByteArray) {
        QByteArray raw = v.toByteArray();
        PlistResult r = plistFromData(Bytes(raw.begin(), raw.end()));
        if (r.ok()) return r.value;
        logf("User default \"%s\" is unreadable: %s", key.c_str(), r.error.c_str());
        return {};
    }
    // Plain text, including values a person typed into the file.
    return Value(v.toString().toStdString());
}

void UserDefaults::setValueForKey(const Value& v, const std::string& key) {
    std::lock_guard lock(impl_->mutex);
    QString k = QString::fromStdString(key);
    if (v.isNull()) {
        impl_->settings->remove(k);
    } else if (v.isString()) {
        impl_->settings->setValue(k, QString::fromStdString(v.toString()));
    } else {
        Bytes data = plistToData(v, PlistFormat::Binary);
        impl_->settings->setValue(k, QByteArray(reinterpret_cast<const char*>(data.data()),
                                                static_cast<qsizetype>(data.size())));
    }
    // Written at once: the object lives until exit, and a crash must not lose a preference.
    impl_->settings->sync();
    impl_->report();
}

void UserDefaults::synchronize() {
    std::lock_guard lock(impl_->mutex);
    impl_->settings->sync();
    impl_->report();
}

void UserDefaults::useFile(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->open(path);
}

Value userDefaultsValueForKey(const std::string& key) { return UserDefaults::standard().valueForKey(key); }

void setUserDefaultsValueForKey(const Value& v, const std::string& key) {
    UserDefaults::standard().setValueForKey(v, key);
}

} // namespace platform

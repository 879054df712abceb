/*
 * Builds a PostgreSQL server by running initdb and pg_ctl through the shell, and talks to it with
 * libpq. The constructor does the bring-up in order: find the binaries, make the folder, settle
 * which user runs the commands, write the password files, create the data, start. A step that
 * fails before the start leaves its reason in m_error and returns with m_ready false. Connect and
 * Query then reach the server over TCP at the address Url builds from m_port.
 */
#include "support/PgCluster.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr int kPortAttempts = 3;

// A port of 127.0.0.1 no one listens on now.
int FreePort() {
    // sin_port stays zero, so bind has the kernel pick an unused port and getsockname reads back
    // which; a failure of either gives 0.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(s);
    return port;
}

// The folder of initdb and pg_ctl (Debian keeps them out of PATH).
std::string ServerBin() {
    glob_t found{};
    std::string bin;
    // glob sorts its matches as text, so with 15 and 16 installed the last one, 16, is taken.
    if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
    }
    ::globfree(&found);
    return bin;
}

}  // namespace

PgCluster::PgCluster() {
    m_bin = ServerBin();
    if (m_bin.empty()) {
        m_error = "no PostgreSQL server installed (scripts/setup installs it)";
        return;
    }
    char tmpl[] = "/tmp/orvane-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        m_error = "no temporary folder";
        return;
    }
    m_dir = tmpl;
    // initdb and the server write into the folder as nobody, so it changes owner first. For any
    // other user m_asUser stays empty and commands run as the test's user.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chown(m_dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = "cannot give the folder to nobody";
            return;
        }
        m_asUser = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                   " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups -- ";
    }
    m_port = FreePort();
    std::ofstream(m_dir + "/pw") << PASSWORD << "\n";
    m_passFile = m_dir + "/pgpass";
    std::ofstream(m_passFile) << "*:*:*:" << USER << ":" << PASSWORD << "\n";
    // libpq ignores a password file that group or others can access.
    std::filesystem::permissions(m_passFile, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write);
    // The test's user wrote this file, while initdb may have to read it as nobody.
    std::filesystem::permissions(m_dir + "/pw", std::filesystem::perms::all);
    if (!Run(m_bin + "/initdb -D " + m_dir + "/data -U " + USER + " --pwfile=" + m_dir +
             "/pw --auth=scram-sha-256 -E UTF8 --no-sync > " + m_dir + "/initdb.log 2>&1")) {
        m_error = "initdb failed (" + m_dir + "/initdb.log)";
        return;
    }
    // Another test binary may take the free port between the look and the
    // server's start: a few other ports are tried.
    for (int attempt = 0; attempt < kPortAttempts && !m_ready; ++attempt) {
        if (attempt > 0) m_port = FreePort();
        m_ready = Start();
    }
}

PgCluster::~PgCluster() {
    if (m_running) Stop();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// The command is wrapped in single quotes, so it must hold none itself; Start uses double quotes
// for the -o options.
bool PgCluster::Run(const std::string& command) {
    return std::system((m_asUser + "sh -c '" + command + "'").c_str()) == 0;
}

bool PgCluster::Start() {
    // fsync off: the cluster lives for one test binary.
    const bool ok = Run(m_bin + "/pg_ctl -D " + m_dir + "/data -l " + m_dir +
                        "/server.log -w -t 60 -o \"-p " + std::to_string(m_port) + " -k " + m_dir +
                        " -c listen_addresses=127.0.0.1 -c fsync=off\" start > /dev/null");
    if (!ok) m_error = "the server did not start (" + m_dir + "/server.log)";
    // Starting a server that already runs fails, and that must not clear the flag that makes the
    // destructor stop it.
    m_running = m_running || ok;
    return ok;
}

bool PgCluster::Stop() {
    const bool ok = Run(m_bin + "/pg_ctl -D " + m_dir + "/data -m fast -w stop > /dev/null");
    if (ok) m_running = false;
    return ok;
}

std::string PgCluster::Url(const std::string& db) const {
    return std::string("postgresql://") + USER + "@127.0.0.1:" + std::to_string(m_port) + "/" + db;
}

PGconn* PgCluster::Connect(const std::string& db) const {
    const std::string info = Url(db) + "?password=" + PASSWORD;
    return PQconnectdb(info.c_str());
}

// Rows (1, a) and (2, NULL) give "1|a\n2|\n", a NULL reading as an empty field. A statement that
// returns no row set, such as CREATE TABLE, counts as a failure here.
std::string PgCluster::Query(const std::string& sql, const std::string& db) const {
    PGconn* conn = Connect(db);
    std::string rows;
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << PQerrorMessage(conn);
        PQfinish(conn);
        return rows;
    }
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
    } else {
        for (int i = 0; i < PQntuples(r); ++i) {
            for (int j = 0; j < PQnfields(r); ++j) {
                if (j > 0) rows += '|';
                rows += PQgetvalue(r, i, j);
            }
            rows += '\n';
        }
    }
    PQclear(r);
    PQfinish(conn);
    return rows;
}

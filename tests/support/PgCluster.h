#pragma once
// A throwaway PostgreSQL cluster of the test's own: made with initdb in a
// temporary folder, started with pg_ctl on a free port of 127.0.0.1 (its
// socket in the folder too), stopped and removed at the end. As root (CI) it
// runs as the unprivileged user nobody, as the server demands. The role
// `orvane` logs in by password (scram-sha-256) over TCP; PassFile() names a
// password file for it (PGPASSFILE).
#include <string>

#include <libpq-fe.h>

class PgCluster {
public:
    static constexpr char USER[] = "orvane";
    static constexpr char PASSWORD[] = "Fl33t-pw-7q";

    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Made and started; else Error() says why.
    bool Ready() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    bool Start();
    bool Stop();
    int Port() const { return m_port; }
    // postgresql://orvane@127.0.0.1:PORT/DB (no password in it).
    std::string Url(const std::string& db = "postgres") const;
    const std::string& PassFile() const { return m_passFile; }

    // A connection as `orvane` for the test's own queries (PQfinish it).
    PGconn* Connect(const std::string& db = "postgres") const;
    // Runs `sql` and returns its rows, fields split by '|', a line each; ""
    // after ADD_FAILURE when it fails.
    std::string Query(const std::string& sql, const std::string& db = "postgres") const;

private:
    bool Run(const std::string& command);

    std::string m_dir;
    std::string m_bin;
    std::string m_passFile;
    std::string m_asUser;  // the prefix that runs a command as the server's user
    int m_port = 0;
    bool m_ready = false;
    bool m_running = false;
    std::string m_error;
};

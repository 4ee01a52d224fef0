-- The private cloud database of Hortel's cloud synchronisation. An administrator installs it once into a
-- PostgreSQL database, as the role that is to own it (not one of the users):
--
--     psql --set ON_ERROR_STOP=1 -d DATABASE -f scripts/cloud-database.sql
--
-- Every login role that may connect to the database can then synchronise. Row-level security gives each role
-- its own zones, records and user record name: no role sees, lists or changes another's. Records are written
-- once and never updated; the client never creates or alters tables, it only checks the schema version.
--
-- A role gets only what the client uses: it reads its own rows and adds zones and records. It cannot update,
-- delete or lock rows, nor lock a table beyond its own reads and inserts (stronger modes of LOCK TABLE need
-- UPDATE, DELETE or TRUNCATE), so no role can make another one wait. Change sequences are given out by the owner's functions, never by the roles, and the
-- server bounds what one role can store (see quotas below). No role may execute the owner's functions: the
-- triggers run them.

BEGIN;

CREATE SCHEMA hortel_cloud;
REVOKE ALL ON SCHEMA hortel_cloud FROM PUBLIC;
GRANT USAGE ON SCHEMA hortel_cloud TO PUBLIC;

-- Which version of this schema the server runs, and the identity of this installation: a client that finds
-- another installation behind its connection service has another account.
CREATE TABLE hortel_cloud.schema_info (
    singleton boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    version integer NOT NULL,
    installation uuid NOT NULL DEFAULT gen_random_uuid()
);
INSERT INTO hortel_cloud.schema_info (version) VALUES (3);
GRANT SELECT ON hortel_cloud.schema_info TO PUBLIC;

-- Each role's user record name, made by the server on first use and never shown to other roles.
CREATE TABLE hortel_cloud.users (
    owner name PRIMARY KEY DEFAULT current_user,
    record_name text NOT NULL DEFAULT ('_' || replace(gen_random_uuid()::text, '-', ''))
);
ALTER TABLE hortel_cloud.users ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_user ON hortel_cloud.users USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT ON hortel_cloud.users TO PUBLIC;
GRANT INSERT (owner) ON hortel_cloud.users TO PUBLIC;

-- A record zone of one role. The incarnation changes when the zone is deleted and made again; change tokens
-- older than the compaction floor have expired. A zone's change sequence is the highest sequence among its
-- records and deletions.
CREATE TABLE hortel_cloud.zones (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL CHECK (length(zone_name) BETWEEN 1 AND 1024),
    incarnation uuid NOT NULL DEFAULT gen_random_uuid(),
    atomic boolean NOT NULL DEFAULT true,
    compaction_floor bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone_name)
);
ALTER TABLE hortel_cloud.zones ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_zone ON hortel_cloud.zones USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT ON hortel_cloud.zones TO PUBLIC;
GRANT INSERT (zone_name) ON hortel_cloud.zones TO PUBLIC;

-- The records of a zone: typed fields as a JSON object and the asset bytes, both within a sync file's bounds.
CREATE TABLE hortel_cloud.records (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    record_name text NOT NULL CHECK (length(record_name) BETWEEN 1 AND 255),
    record_type text NOT NULL CHECK (length(record_type) BETWEEN 1 AND 255),
    fields jsonb NOT NULL CONSTRAINT records_fields_bounded
        CHECK (jsonb_typeof(fields) = 'object' AND octet_length(fields::text) <= 2048),
    cipher bytea CONSTRAINT records_cipher_bounded CHECK (octet_length(cipher) BETWEEN 1 AND 6291456),
    change_sequence bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone_name, record_name),
    FOREIGN KEY (owner, zone_name) REFERENCES hortel_cloud.zones ON DELETE CASCADE
);
CREATE INDEX records_feed ON hortel_cloud.records (owner, zone_name, change_sequence);
ALTER TABLE hortel_cloud.records ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_record ON hortel_cloud.records USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT ON hortel_cloud.records TO PUBLIC;
GRANT INSERT (zone_name, record_name, record_type, fields, cipher) ON hortel_cloud.records TO PUBLIC;

-- Records an administrator deleted, so that the change feed reports them.
CREATE TABLE hortel_cloud.deletions (
    owner name NOT NULL,
    zone_name text NOT NULL,
    record_name text NOT NULL,
    record_type text NOT NULL,
    change_sequence bigint NOT NULL,
    FOREIGN KEY (owner, zone_name) REFERENCES hortel_cloud.zones ON DELETE CASCADE
);
CREATE INDEX deletions_feed ON hortel_cloud.deletions (owner, zone_name, change_sequence);
ALTER TABLE hortel_cloud.deletions ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_deletion ON hortel_cloud.deletions USING (owner = current_user)
    WITH CHECK (owner = current_user);
GRANT SELECT ON hortel_cloud.deletions TO PUBLIC;

-- Every change of every zone takes the next number of this one sequence, which no role may use or set.
CREATE SEQUENCE hortel_cloud.change_sequence AS bigint;
REVOKE ALL ON SEQUENCE hortel_cloud.change_sequence FROM PUBLIC;

-- The zone of a change, locked until the changing transaction ends, and the change's sequence. Writers of one
-- zone thus take their numbers one transaction after the other, so numbers become visible in the order they
-- were given out. Locking a row this transaction holds already costs nothing: a batch stays linear in its size.
-- The roles never write the owner column: it is the writer's own, so the lock is always on the writer's zone.
CREATE FUNCTION hortel_cloud.next_change(zone_owner name, zone text) RETURNS bigint
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, hortel_cloud, pg_temp AS $$
BEGIN
    PERFORM 1 FROM hortel_cloud.zones WHERE owner = zone_owner AND zone_name = zone FOR NO KEY UPDATE;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    RETURN nextval('hortel_cloud.change_sequence');
END $$;

CREATE FUNCTION hortel_cloud.stamp_record() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, hortel_cloud, pg_temp AS $$
BEGIN
    NEW.change_sequence := hortel_cloud.next_change(NEW.owner, NEW.zone_name);
    IF NEW.change_sequence IS NULL THEN
        RAISE EXCEPTION 'no such zone' USING ERRCODE = 'foreign_key_violation';
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER stamp_record BEFORE INSERT ON hortel_cloud.records
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.stamp_record();

-- Records a deletion in the feed, unless the whole zone goes with it.
CREATE FUNCTION hortel_cloud.record_deletion() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, hortel_cloud, pg_temp AS $$
DECLARE
    sequence bigint := hortel_cloud.next_change(OLD.owner, OLD.zone_name);
BEGIN
    IF sequence IS NOT NULL THEN
        INSERT INTO hortel_cloud.deletions VALUES (OLD.owner, OLD.zone_name, OLD.record_name, OLD.record_type,
                                                   sequence);
    END IF;
    RETURN OLD;
END $$;
CREATE TRIGGER record_deletion AFTER DELETE ON hortel_cloud.records
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.record_deletion();

-- What one role may store: the row of public holds the defaults, a row named after a role replaces them for that
-- role. Each bound is changed with one statement, for example:
--
--     UPDATE hortel_cloud.quotas SET records = 200000 WHERE owner = 'public';
--     INSERT INTO hortel_cloud.quotas VALUES ('alice', 50000, 1073741824);
--
-- A statement that would take a role past a bound fails, and with it the client's whole batch; what is stored
-- stays. Without the row of public, roles without a row of their own can store no records.
CREATE TABLE hortel_cloud.quotas (
    owner name PRIMARY KEY,
    records bigint NOT NULL CHECK (records >= 0),
    asset_bytes bigint NOT NULL CHECK (asset_bytes >= 0)
);
INSERT INTO hortel_cloud.quotas VALUES ('public', 100000, 4294967296);

-- What each role stores, kept up to date by the triggers below, so that no insert counts a role's rows. Every
-- insert of a role locks the role's row until its transaction ends: concurrent sessions of one role pass the
-- bounds one after the other, and no role ever waits for another.
CREATE TABLE hortel_cloud.usage (
    owner name PRIMARY KEY,
    zones integer NOT NULL DEFAULT 0,
    records bigint NOT NULL DEFAULT 0,
    asset_bytes bigint NOT NULL DEFAULT 0
);

-- A role has at most 32 zones (the client uses one per product and environment).
CREATE FUNCTION hortel_cloud.zone_usage() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, hortel_cloud, pg_temp AS $$
DECLARE
    zone_count integer;
BEGIN
    IF TG_OP = 'DELETE' THEN
        UPDATE hortel_cloud.usage SET zones = zones - 1 WHERE owner = OLD.owner;
        RETURN OLD;
    END IF;
    INSERT INTO hortel_cloud.usage AS used (owner, zones) VALUES (NEW.owner, 1)
        ON CONFLICT (owner) DO UPDATE SET zones = used.zones + 1
        RETURNING used.zones INTO zone_count;
    IF zone_count > 32 THEN
        RAISE EXCEPTION 'too many zones' USING ERRCODE = 'program_limit_exceeded';
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER zone_usage AFTER INSERT OR DELETE ON hortel_cloud.zones
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.zone_usage();

-- Counts a role's records and asset bytes against its quota. Runs after an insert, so a record that an insert
-- skips as taken is not counted, and after record_deletion (the triggers of one event run in name order), so a
-- delete locks the zone before the usage, in the order a publish does.
CREATE FUNCTION hortel_cloud.record_usage() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, hortel_cloud, pg_temp AS $$
DECLARE
    used_records bigint;
    used_bytes bigint;
    quota hortel_cloud.quotas;
BEGIN
    IF TG_OP = 'DELETE' THEN
        UPDATE hortel_cloud.usage
            SET records = records - 1, asset_bytes = asset_bytes - coalesce(octet_length(OLD.cipher), 0)
            WHERE owner = OLD.owner;
        RETURN OLD;
    END IF;
    -- The zone's trigger made the role's row.
    UPDATE hortel_cloud.usage
        SET records = records + 1, asset_bytes = asset_bytes + coalesce(octet_length(NEW.cipher), 0)
        WHERE owner = NEW.owner
        RETURNING records, asset_bytes INTO used_records, used_bytes;
    SELECT * INTO quota FROM hortel_cloud.quotas WHERE owner IN (NEW.owner, 'public')
        ORDER BY owner = 'public' LIMIT 1;
    IF used_records IS NULL OR quota.owner IS NULL OR used_records > quota.records
            OR used_bytes > quota.asset_bytes THEN
        RAISE EXCEPTION 'quota exceeded' USING ERRCODE = 'configuration_limit_exceeded';
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER record_usage AFTER INSERT OR DELETE ON hortel_cloud.records
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.record_usage();

-- Every function above runs only as a trigger or from one: PostgreSQL lets everyone execute a new function.
REVOKE ALL ON ALL ROUTINES IN SCHEMA hortel_cloud FROM PUBLIC;

COMMIT;

-- The private cloud database of Hortel's cloud synchronisation. An administrator installs it once into a
-- PostgreSQL database, as the role that is to own it (not one of the users):
--
--     psql --set ON_ERROR_STOP=1 -d DATABASE -f scripts/cloud-database.sql
--
-- Every login role that may connect to the database can then synchronise. Row-level security gives each role
-- its own zones, records and user record name: no role sees, lists or changes another's. Records are written
-- once and never updated; the client never creates or alters tables, it only checks the schema version.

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
INSERT INTO hortel_cloud.schema_info (version) VALUES (1);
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

-- A record zone of one role. The incarnation changes when the zone is deleted and made again; the change
-- sequence counts every change in the zone; change tokens older than the compaction floor have expired.
CREATE TABLE hortel_cloud.zones (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL CHECK (length(zone_name) BETWEEN 1 AND 1024),
    incarnation uuid NOT NULL DEFAULT gen_random_uuid(),
    atomic boolean NOT NULL DEFAULT true,
    change_sequence bigint NOT NULL DEFAULT 0,
    compaction_floor bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone_name)
);
ALTER TABLE hortel_cloud.zones ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_zone ON hortel_cloud.zones USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT, DELETE ON hortel_cloud.zones TO PUBLIC;
GRANT INSERT (owner, zone_name), UPDATE (change_sequence) ON hortel_cloud.zones TO PUBLIC;

-- The records of a zone: typed fields as a JSON object and the asset bytes.
CREATE TABLE hortel_cloud.records (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    record_name text NOT NULL CHECK (length(record_name) BETWEEN 1 AND 255),
    record_type text NOT NULL,
    fields jsonb NOT NULL CHECK (jsonb_typeof(fields) = 'object'),
    cipher bytea,
    change_sequence bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone_name, record_name),
    FOREIGN KEY (owner, zone_name) REFERENCES hortel_cloud.zones ON DELETE CASCADE
);
CREATE INDEX records_feed ON hortel_cloud.records (owner, zone_name, change_sequence);
ALTER TABLE hortel_cloud.records ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_record ON hortel_cloud.records USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT, DELETE ON hortel_cloud.records TO PUBLIC;
GRANT INSERT (owner, zone_name, record_name, record_type, fields, cipher) ON hortel_cloud.records TO PUBLIC;

-- Deleted records, so that the change feed reports them.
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
GRANT SELECT, INSERT ON hortel_cloud.deletions TO PUBLIC;

-- Stamps a new record with the zone's next change sequence. The zone row stays locked until the writing
-- transaction ends, so sequences become visible in the order they were given out. The triggers run with the
-- writer's own rights, so the policies hold inside them too: nobody touches another role's zone.
CREATE FUNCTION hortel_cloud.stamp_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, hortel_cloud AS $$
BEGIN
    UPDATE hortel_cloud.zones SET change_sequence = change_sequence + 1
        WHERE owner = NEW.owner AND zone_name = NEW.zone_name
        RETURNING change_sequence INTO NEW.change_sequence;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'no such zone' USING ERRCODE = 'foreign_key_violation';
    END IF;
    RETURN NEW;
END $$;
CREATE TRIGGER stamp_record BEFORE INSERT ON hortel_cloud.records
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.stamp_record();

-- Records a deletion in the feed, unless the whole zone goes with it.
CREATE FUNCTION hortel_cloud.record_deletion() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, hortel_cloud AS $$
DECLARE
    sequence bigint;
BEGIN
    UPDATE hortel_cloud.zones SET change_sequence = change_sequence + 1
        WHERE owner = OLD.owner AND zone_name = OLD.zone_name
        RETURNING change_sequence INTO sequence;
    IF FOUND THEN
        INSERT INTO hortel_cloud.deletions VALUES (OLD.owner, OLD.zone_name, OLD.record_name, OLD.record_type,
                                                   sequence);
    END IF;
    RETURN OLD;
END $$;
CREATE TRIGGER record_deletion AFTER DELETE ON hortel_cloud.records
    FOR EACH ROW EXECUTE FUNCTION hortel_cloud.record_deletion();

COMMIT;

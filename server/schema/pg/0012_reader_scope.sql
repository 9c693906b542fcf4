-- Client command texts run under quenda_lector as a login role of its own (the server connects
-- as it, with reader_user/reader_password of its settings), not by SET ROLE from the server's
-- role, which a text could undo. It inherits nothing and is a member of no role, so it can
-- become no other role.
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quenda_lector' AND (rolsuper OR rolbypassrls)) THEN
    RAISE EXCEPTION 'quenda_lector must be neither a superuser nor bypass row security';
  END IF;
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quenda_lector' AND (NOT rolcanlogin OR rolinherit)) THEN
    ALTER ROLE quenda_lector LOGIN NOINHERIT;
  END IF;
EXCEPTION WHEN OTHERS THEN
  -- Another database of the cluster may be migrating at the same moment.
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'quenda_lector' AND rolcanlogin AND NOT rolinherit
                 AND NOT rolsuper AND NOT rolbypassrls) THEN
    RAISE;
  END IF;
END
$$;

DO $$
DECLARE
  r record;
BEGIN
  FOR r IN SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
           JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = 'quenda_lector' LOOP
    EXECUTE 'REVOKE ' || quote_ident(r.rolname) || ' FROM quenda_lector';
  END LOOP;
END
$$;

-- The read scope of each reader connection, by its backend: the company and user of the session
-- whose client text it runs next. Written by the server's own role before every client text; the
-- reader can neither read nor write it, only ask the functions below.
CREATE TABLE GN_ALCAN (
  PID_BACK INTEGER NOT NULL PRIMARY KEY,
  COD_EMPR SMALLINT NOT NULL,
  COD_USUA VARCHAR(8) NOT NULL
);

CREATE OR REPLACE FUNCTION quenda_empresa_lectura() RETURNS smallint
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
  AS $$ SELECT COD_EMPR FROM GN_ALCAN WHERE PID_BACK = pg_backend_pid() $$;

CREATE OR REPLACE FUNCTION quenda_usuario_lectura() RETURNS varchar
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
  AS $$ SELECT COD_USUA FROM GN_ALCAN WHERE PID_BACK = pg_backend_pid() $$;

CREATE OR REPLACE FUNCTION quenda_empresa_visible(p_empresa integer) RETURNS boolean
  LANGUAGE sql STABLE SECURITY DEFINER SET search_path FROM CURRENT
  AS $$ SELECT EXISTS (SELECT 1 FROM GN_ALCAN A WHERE A.PID_BACK = pg_backend_pid()
                       AND (A.COD_EMPR = p_empresa OR EXISTS (SELECT 1 FROM GN_USEMP G
                            WHERE G.COD_USUA = A.COD_USUA AND G.COD_EMPR = p_empresa))) $$;

REVOKE ALL ON FUNCTION quenda_empresa_lectura(), quenda_usuario_lectura(), quenda_empresa_visible(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quenda_empresa_lectura(), quenda_usuario_lectura(), quenda_empresa_visible(integer)
  TO quenda_lector;

-- Row security: the reader sees the rows of its scope's company (and of its user) only. The
-- server's own role owns the tables and is not bound by these policies.
ALTER TABLE GN_EMPRE ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_EMPRE FOR SELECT TO quenda_lector USING (quenda_empresa_visible(cod_empr));
ALTER TABLE GN_USEMP ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_USEMP FOR SELECT TO quenda_lector USING (COD_USUA = quenda_usuario_lectura());
ALTER TABLE GN_USPRG ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_USPRG FOR SELECT TO quenda_lector USING (COD_USUA = quenda_usuario_lectura());
ALTER TABLE NM_NCIPR ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON NM_NCIPR FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE NM_NCCON ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON NM_NCCON FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE NM_NCMOV ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON NM_NCMOV FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE NM_DBCON ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON NM_DBCON FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_PARPR ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_PARPR FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_RGPRO ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_RGPRO FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_DLOGE ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_DLOGE FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_LOGPR ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_LOGPR FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_CORMT ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_CORMT FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE GN_DLOGF ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON GN_DLOGF FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE NM_TERCE ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON NM_TERCE FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE CT_LOTEC ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON CT_LOTEC FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());
ALTER TABLE CT_LOTED ENABLE ROW LEVEL SECURITY;
CREATE POLICY quenda_alcance ON CT_LOTED FOR SELECT TO quenda_lector USING (COD_EMPR = quenda_empresa_lectura());

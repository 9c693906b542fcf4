-- Refused logins per user ('U') and per client address ('D'): how many in a row, the last one,
-- and until when further logins of that key are refused without looking at the password.
CREATE TABLE GN_INTEN (
  TIP_CLAV VARCHAR(1) NOT NULL,
  VAL_CLAV VARCHAR(80) NOT NULL,
  NUM_FALL INTEGER NOT NULL DEFAULT 0,
  FEC_ULTI TIMESTAMP NOT NULL,
  FEC_BLOQ TIMESTAMP,
  PRIMARY KEY (TIP_CLAV, VAL_CLAV)
);

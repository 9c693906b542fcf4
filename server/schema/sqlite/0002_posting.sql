-- The accounting interface's posting: the line numbering base of the run that holds a lot, the
-- lot's closing time, and the index that finds a movement's line in a lot again.
ALTER TABLE CT_LOTEC ADD COLUMN LIN_BASE INTEGER;
ALTER TABLE CT_LOTEC ADD COLUMN FEC_CIER TIMESTAMP;
CREATE INDEX CT_LOTED_MOVI ON CT_LOTED (COD_EMPR, NUM_LOTE, NRO_DOCU, CAM_RELA, COD_CONC);

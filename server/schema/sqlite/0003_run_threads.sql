-- The accounting interface's posting: the threads of the run that holds a lot, begun and
-- finished, the run's record count and the records its finished threads examined, from which
-- the run's close tells a complete lot from an interrupted one.
ALTER TABLE CT_LOTEC ADD COLUMN HIL_INIC INTEGER;
ALTER TABLE CT_LOTEC ADD COLUMN HIL_FINA INTEGER;
ALTER TABLE CT_LOTEC ADD COLUMN REG_TOTA INTEGER;
ALTER TABLE CT_LOTEC ADD COLUMN REG_REVI INTEGER;

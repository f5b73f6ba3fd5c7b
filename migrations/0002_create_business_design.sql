-- Shipped migrations never change: each database records the checksum of this text.
-- Later versions must not modify this one; every schema change is a new version.

CREATE TABLE IF NOT EXISTS business_designs (
  design_id TEXT PRIMARY KEY NOT NULL,
  company_id TEXT NOT NULL REFERENCES companies (company_id),
  status TEXT NOT NULL,
  wizard_step_index INTEGER NOT NULL DEFAULT 0,
  schema_version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_business_designs_company ON business_designs (company_id);

-- The design's child rows live and die with it.

CREATE TABLE IF NOT EXISTS bd_current_state (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  experience TEXT,
  strengths TEXT,
  achievements TEXT,
  available_time TEXT,
  existing_media TEXT,
  existing_products TEXT,
  revenue_status TEXT
);

CREATE TABLE IF NOT EXISTS bd_theme (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  theme TEXT,
  market TEXT,
  genre TEXT,
  strength_link TEXT
);

CREATE TABLE IF NOT EXISTS bd_target (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  audience TEXT,
  age_range TEXT,
  situation TEXT,
  pains TEXT,
  desires TEXT,
  current_position TEXT,
  ideal_state TEXT
);

CREATE TABLE IF NOT EXISTS bd_concept (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  who_for TEXT,
  what_offer TEXT,
  how_method TEXT,
  outcome TEXT,
  differentiation TEXT,
  positioning TEXT
);

CREATE TABLE IF NOT EXISTS bd_offer (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  free_content TEXT,
  front_product TEXT,
  main_product TEXT,
  backend_candidates TEXT,
  product_format TEXT,
  price_candidates TEXT
);

CREATE TABLE IF NOT EXISTS bd_acquisition (
  design_id TEXT PRIMARY KEY NOT NULL
    REFERENCES business_designs (design_id) ON DELETE CASCADE,
  methods TEXT,
  seo TEXT,
  sns TEXT,
  content TEXT,
  free_offer TEXT,
  other TEXT
);

CREATE TABLE IF NOT EXISTS bd_media (
  design_id TEXT NOT NULL REFERENCES business_designs (design_id) ON DELETE CASCADE,
  medium_key TEXT NOT NULL,
  usage TEXT NOT NULL,
  PRIMARY KEY (design_id, medium_key)
);

CREATE TABLE IF NOT EXISTS bd_funnel_nodes (
  node_id TEXT PRIMARY KEY NOT NULL,
  design_id TEXT NOT NULL REFERENCES business_designs (design_id) ON DELETE CASCADE,
  order_index INTEGER NOT NULL,
  channel_key TEXT NOT NULL,
  label TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_bd_funnel_design_order ON bd_funnel_nodes (design_id, order_index);

CREATE TABLE IF NOT EXISTS bd_roadmap_steps (
  step_id TEXT PRIMARY KEY NOT NULL,
  design_id TEXT NOT NULL REFERENCES business_designs (design_id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  description TEXT,
  order_index INTEGER NOT NULL,
  status TEXT NOT NULL,
  completed_at TEXT,
  notes TEXT
);

CREATE INDEX IF NOT EXISTS idx_bd_roadmap_design_order ON bd_roadmap_steps (design_id, order_index);

CREATE TABLE IF NOT EXISTS bd_roadmap_deps (
  step_id TEXT NOT NULL REFERENCES bd_roadmap_steps (step_id) ON DELETE CASCADE,
  depends_on_step_id TEXT NOT NULL REFERENCES bd_roadmap_steps (step_id) ON DELETE CASCADE,
  PRIMARY KEY (step_id, depends_on_step_id)
);

CREATE TABLE IF NOT EXISTS bd_field_certainty (
  design_id TEXT NOT NULL REFERENCES business_designs (design_id) ON DELETE CASCADE,
  section TEXT NOT NULL,
  field_key TEXT NOT NULL,
  certainty TEXT NOT NULL,
  PRIMARY KEY (design_id, section, field_key)
);

CREATE TABLE IF NOT EXISTS bd_unresolved (
  item_id TEXT PRIMARY KEY NOT NULL,
  design_id TEXT NOT NULL REFERENCES business_designs (design_id) ON DELETE CASCADE,
  question TEXT NOT NULL,
  section TEXT,
  created_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_bd_unresolved_design ON bd_unresolved (design_id);

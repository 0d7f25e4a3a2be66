CREATE TABLE [MAILINGS] (
  [ID_MAILINGS] varchar(4) PRIMARY KEY,
  [Nombre] varchar(50),
  [Asunto] varchar(100),
  [Fecha] DATETIME,
  [Destinatarios] varchar(255),
  [Prioridad] int,
  [ConfirmarLectura] int,
  [Enviados] int,
  [PlaninficarEnvio] DATETIME,
  [Finalizado] int,
  [Adjuntos] varchar(255),
  [Mensaje] LONGTEXT,
  [MensajeTxt] LONGTEXT
);
